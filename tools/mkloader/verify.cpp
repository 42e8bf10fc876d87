// Runs the loader's header step and decoder over a carried stream on the host, as the board will
// at boot.
#include "tools/mkloader/verify.hpp"

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"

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
