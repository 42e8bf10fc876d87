// Runs the loader's header step and decoder over a carried stream on the host, as the board will
// at boot, and turns what they find into mkloader's refusals.
#include "tools/mkloader/verify.hpp"

#include <cstdio>

#include "lzma/decoder.hpp"
#include "lzma/probabilities.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"
#include "tools/mkloader/refusal.hpp"

namespace mkloader {
namespace {

// The boot's two steps over stream; size, when given, replaces the header's size (whose low half
// is all the decoder would see).
stream_check decode(const std::vector<std::uint8_t>& stream, std::uint32_t room,
                    std::optional<std::uint32_t> size = {}) {
    host_layout::carried_stream_start = stream.data();
    host_layout::carried_stream_end = stream.data() + stream.size();
    lzma_lc = lzma_lp = lzma_pb = 0;
    stream_check check;
    if (stream_read_header() != header_status::accepted) return check;

    std::vector<probability> workspace(probability_count(lzma_lc, lzma_lp));
    decode_request request = request_from_header(nullptr, workspace.data(), room);
    if (size) request.size = *size;
    if (request.size > room) return check;
    check.output.resize(request.size);
    request.output = check.output.data();

    const decode_result result = lzma_decode_body(request);
    check.ok = result.status == decode_status::ok;
    check.produced = result.out_pos;
    check.output.resize(result.out_pos);
    return check;
}

std::string too_large(std::uint64_t size) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(KERNEL_ROOM) + " (" +
           hex(KERNEL_ROOM) + ") that fit between " + hex(LOAD_ADDRESS) +
           " and the loader; the kernel is too large";
}

} // namespace

stream_check check_with_loader_decoder(const std::vector<std::uint8_t>& stream,
                                       const std::vector<std::uint8_t>* expected) {
    stream_check check = decode(stream, KERNEL_ROOM);
    check.matches = expected != nullptr && check.output == *expected;
    return check;
}

stream_check find_unpacked_size(const std::vector<std::uint8_t>& stream) {
    // One byte more than the room: a stream that fills it has no end marker within the room.
    constexpr std::uint32_t limit = KERNEL_ROOM + 1;
    stream_check check = decode(stream, limit, limit);
    if (check.produced == limit) check.ok = false;
    return check;
}

void check_kernel_size(const std::string& name, std::uint64_t size) {
    if (size > KERNEL_ROOM) throw refusal(name + " is " + too_large(size));
}

void check_stream(std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>* kernel,
                  const options& o, const std::string& name) {
    if (stream.size() <= stream_header_size)
        throw refusal(name + " is " + std::to_string(stream.size()) +
                      " bytes, too short for a .lzma header and body; give a complete .lzma "
                      "stream");
    const std::uint8_t properties = stream[0];
    if (properties >= properties_limit)
        throw refusal(name + " starts with properties byte " + std::to_string(properties) +
                      " (225 or more names no lc/lp/pb) and the loader would halt; is it a .lzma "
                      "(LZMA-alone) stream?");
    std::uint64_t size = stream_unpacked_size(stream.data());

    if (size == stream_size_unknown) {
        // The stream ends with an end marker: decoding it tells the size.
        const stream_check found = find_unpacked_size(stream);
        if (!found.ok)
            throw refusal(name +
                          " records no size and the loader's decoder cannot decode it "
                          "within the " +
                          std::to_string(KERNEL_ROOM) +
                          " bytes below the link base; give a valid, smaller stream");
        size = found.produced;
        set_stream_unpacked_size(stream.data(), size);
        if (!o.quiet)
            std::fprintf(stderr,
                         "mkloader: %s records no size; carrying it with its real size %llu\n",
                         name.c_str(), static_cast<unsigned long long>(size));
    }
    if (size > KERNEL_ROOM) throw refusal(name + " unpacks to " + too_large(size));

    const stream_check decoded = check_with_loader_decoder(stream, kernel);
    if (!decoded.ok)
        throw refusal("the loader's decoder finds a data error in " + name +
                      "; the image would halt at boot: re-encode the kernel");
    if (kernel != nullptr && !decoded.matches)
        throw refusal("the loader's decoder does not give back the kernel's bytes from " + name +
                      "; this is a bug: report it with the kernel file");
}

void check_workspace(const std::vector<std::uint8_t>& stream, std::uint32_t workspace,
                     const options& o) {
    const auto [lc, lp, pb] = split_properties(stream[0]);
    const std::uint64_t workspace_end =
        workspace + std::uint64_t{sizeof(probability)} * probability_count(lc, lp);
    const std::uint64_t ram_end = 0x8000'0000ull + (std::uint64_t{o.ram_mb} << 20);
    if (workspace_end > ram_end)
        throw refusal("with lc " + std::to_string(lc) + " and lp " + std::to_string(lp) +
                      " the decoder's workspace would end at " + hex(workspace_end) +
                      ", past the board's " + std::to_string(o.ram_mb) +
                      " MiB of RAM; use a smaller lc + lp or set RAM_MB to the board's RAM");
}

} // namespace mkloader
