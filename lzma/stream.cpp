// The header step over the carried stream, called once per boot by boot_main.
#include "lzma/stream.hpp"

#include "platform/layout.hpp"

std::uint32_t stream_read_byte() {
    --stream_remaining;
    const std::uint32_t byte = *reinterpret_cast<const std::uint8_t*>(stream_cursor);
    ++stream_cursor;
    return byte;
}

header_status stream_read_header() {
    stream_cursor = reinterpret_cast<std::uintptr_t>(carried_stream_begin());
    stream_remaining = static_cast<std::uint32_t>(carried_stream_finish() - carried_stream_begin());

    // The properties byte and the dictionary size; only the first byte is ever used, since the
    // output buffer is the whole dictionary.
    std::uint8_t properties_block[5];
    for (auto& byte : properties_block)
        byte = static_cast<std::uint8_t>(stream_read_byte());

    std::uint32_t size = 0;
    for (std::uint32_t shift = 0; shift < 32; shift += 8)
        size |= stream_read_byte() << shift;
    kernel_size = size;

    // The high half of the 64-bit size: a 32-bit loader has no use for it.
    for (int i = 0; i < 4; ++i)
        stream_read_byte();

    const std::uint32_t p = properties_block[0];
    if (p >= properties_limit) return header_status::properties_incorrect;
    const stream_properties split = split_properties(p);
    lzma_lc = split.lc;
    lzma_lp = split.lp;
    lzma_pb = split.pb;
    return header_status::accepted;
}
