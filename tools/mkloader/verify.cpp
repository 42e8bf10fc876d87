// Runs the loader's header step and decoder over a carried stream on the host, as the board will
// at boot, and turns what they find into mkloader's refusals.
#include "tools/mkloader/verify.hpp"

#include <bit>
#include <cstdio>

#include "lzma/decoder.hpp"
#include "lzma/probabilities.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"
#include "tools/mkloader/refusal.hpp"
#include "tools/stream-check/stream_trial.hpp"

namespace mkloader {
namespace {

stream_check checked(stream_trial::trial t) {
    stream_check check;
    check.ok = t.status == decode_status::ok;
    check.produced = t.produced;
    check.output = std::move(t.output);
    return check;
}

std::string too_large(std::uint64_t size) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(KERNEL_ROOM) + " (" +
           hex(KERNEL_ROOM) + ") that fit between " + hex(LOAD_ADDRESS) +
           " and the loader; the kernel is too large";
}

// xz and liblzma write a dictionary size of 2^n or 2^n + 2^(n-1), and other encoders' settings are
// powers of two; the loader never reads the field, so it only helps to tell a stream from a file
// that is none.
bool encoders_write(std::uint32_t dictionary) {
    const std::uint32_t top = std::bit_floor(dictionary);
    return dictionary != 0 && (dictionary == top || dictionary == top + top / 2);
}

// What the data unpacks to whatever its header says, in the words of a refusal.
std::string data_holds(const std::vector<std::uint8_t>& stream) {
    const stream_trial::trial whole = stream_trial::decode_to_end(stream, KERNEL_ROOM);
    if (whole.status != decode_status::ok)
        return std::to_string(whole.produced) + " bytes and stops without an end marker";
    if (whole.produced > KERNEL_ROOM)
        return "more than the " + std::to_string(KERNEL_ROOM) + " bytes of room";
    return std::to_string(whole.produced) + " bytes before its end marker";
}

// A stream whose declared size decodes (to produced bytes) must declare what its data holds: the
// loader syncs and enters the declared size, so a smaller one boots a truncated kernel, a larger
// one reports bytes that were never written, and 0 enters RAM that nothing wrote.
void check_declared_size(const std::vector<std::uint8_t>& stream, std::uint32_t produced,
                         const std::string& name) {
    const auto size = static_cast<std::uint32_t>(stream_unpacked_size(stream.data()));
    const std::string declares =
        name + " declares an unpacked size of " + std::to_string(size) + " bytes";
    const stream_trial::size_agreement agreement =
        stream_trial::compare_declared_size(stream, produced);
    if (size == 0) {
        if (agreement == stream_trial::size_agreement::agrees)
            throw refusal(declares + " and its data holds no more: there is no kernel to carry");
        throw refusal(declares + ", but its data unpacks to " + data_holds(stream) +
                      "; the loader would enter RAM that nothing wrote: fix the size field");
    }
    switch (agreement) {
    case stream_trial::size_agreement::agrees:
        return;
    case stream_trial::size_agreement::end_marker_first:
        throw refusal(declares + ", but its data unpacks to " + std::to_string(produced) +
                      " bytes before its end marker; fix the size field");
    case stream_trial::size_agreement::data_goes_on:
        throw refusal(declares + ", but its data goes on past them and unpacks to " +
                      data_holds(stream) + "; the kernel would boot truncated: fix the size field");
    }
}

} // namespace

stream_check check_with_loader_decoder(const std::vector<std::uint8_t>& stream,
                                       const std::vector<std::uint8_t>* expected) {
    stream_check check = checked(stream_trial::decode(stream, KERNEL_ROOM));
    check.matches = expected != nullptr && check.output == *expected;
    return check;
}

stream_check find_unpacked_size(const std::vector<std::uint8_t>& stream) {
    // One byte more than the room: a stream that fills it has no end marker within the room.
    stream_check check = checked(stream_trial::decode_to_end(stream, KERNEL_ROOM));
    if (check.produced > KERNEL_ROOM) check.ok = false;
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
    const bool declared = size != stream_size_unknown;

    if (!declared) {
        // The stream ends with an end marker: decoding it tells the size.
        const stream_check found = find_unpacked_size(stream);
        if (!found.ok)
            throw refusal(name +
                          " records no size and the loader's decoder cannot decode it "
                          "within the " +
                          std::to_string(KERNEL_ROOM) +
                          " bytes below the link base; give a valid, smaller stream");
        if (found.produced == 0)
            throw refusal(name + " records no size and unpacks to 0 bytes before its end "
                                 "marker: there is no kernel to carry");
        size = found.produced;
        set_stream_unpacked_size(stream.data(), size);
        if (!o.quiet)
            std::fprintf(stderr,
                         "mkloader: %s records no size; carrying it with its real size %llu\n",
                         name.c_str(), static_cast<unsigned long long>(size));
    }
    if (size > KERNEL_ROOM) {
        // A size field of text or code reads as some huge number: say so, rather than call it a
        // kernel too large, unless the rest of the header and the data look like a real stream.
        const std::uint32_t dictionary = stream_dictionary_size(stream.data());
        const bool dictionary_written = encoders_write(dictionary);
        if (!dictionary_written ||
            stream_trial::decode_to_end(stream, KERNEL_ROOM).status != decode_status::ok)
            throw refusal(name +
                          " does not look like an LZMA-alone (.lzma) stream: its header "
                          "reads as an unpacked size of " +
                          std::to_string(size) + " (" + hex(size) + ") bytes and a dictionary of " +
                          std::to_string(dictionary) + " bytes" +
                          (dictionary_written ? ", and its data does not decode"
                                              : ", which no encoder writes") +
                          "; give a stream made by xz --format=lzma, or the kernel itself with "
                          "KERNEL=");
        throw refusal(name + " unpacks to " + too_large(size));
    }

    const stream_check decoded = check_with_loader_decoder(stream, kernel);
    if (!decoded.ok)
        throw refusal("the loader's decoder finds a data error in " + name +
                      "; the image would halt at boot: re-encode the kernel");
    if (kernel != nullptr && !decoded.matches)
        throw refusal("the loader's decoder does not give back the kernel's bytes from " + name +
                      "; this is a bug: report it with the kernel file");
    if (kernel == nullptr && declared) check_declared_size(stream, decoded.produced, name);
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
