// Runs the loader's decoder over a carried stream on the host, as the board will at boot.
#include "tools/mkloader/verify.hpp"

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "start/layout.h"

namespace {

// Decodes with the header's properties, size bytes into a buffer of room bytes.
stream_check decode(const std::vector<std::uint8_t>& stream, std::uint32_t size,
                    std::uint32_t room) {
    const stream_properties p = split_properties(stream[0]);
    std::vector<std::uint8_t> output(size);
    std::vector<probability> workspace(probability_count(p.lc, p.lp));
    const decode_result result = lzma_decode_body({
        .body = stream.data() + stream_header_size,
        .body_end = stream.data() + stream.size(),
        .lc = p.lc,
        .lp = p.lp,
        .pb = p.pb,
        .size = size,
        .room = room,
        .output = output.data(),
        .probs = workspace.data(),
    });
    stream_check check;
    check.ok = result.status == decode_status::ok;
    check.produced = result.out_pos;
    check.output = std::move(output);
    check.output.resize(result.out_pos);
    return check;
}

} // namespace

stream_check check_with_loader_decoder(const std::vector<std::uint8_t>& stream,
                                       const std::vector<std::uint8_t>* expected) {
    std::uint32_t size = 0;
    for (unsigned i = 0; i < 4; ++i) size |= std::uint32_t{stream[5 + i]} << (8 * i);
    stream_check check = decode(stream, size, KERNEL_ROOM);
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
