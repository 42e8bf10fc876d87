// The carried stream's reader: the byte cursor over the stream and the header step that
// boot_main calls once, before decoding. The header leaves lc, lp, pb and kernel_size in the
// zeroed area, and stream_cursor / stream_remaining just past itself, where the decoder finds the
// body.
#pragma once

#include <cstdint>

enum class header_status : std::uint32_t { accepted, properties_incorrect };

constexpr std::uint32_t stream_header_size = 13;
// 9 x 5 x 5: every properties byte below this splits into a valid lc, lp and pb.
constexpr std::uint32_t properties_limit = 225;

// The header's two multi-byte fields, for the host tools and tests that read and write headers,
// both little-endian after the properties byte: the 32-bit dictionary size, which the loader reads
// past (its output is the whole dictionary), and the 64-bit unpacked size. An all-ones size means
// "unknown": the stream then ends with an end marker. The loader reads only the size's low half.
constexpr std::uint32_t stream_dictionary_offset = 1;
constexpr std::uint32_t stream_size_offset = 5;
constexpr std::uint64_t stream_size_unknown = ~std::uint64_t{0};

// header points at the stream's first byte; the stream holds at least stream_header_size bytes.
constexpr std::uint32_t stream_dictionary_size(const std::uint8_t* header) {
    std::uint32_t size = 0;
    for (std::uint32_t i = 0; i < 4; ++i)
        size |= std::uint32_t{header[stream_dictionary_offset + i]} << (8 * i);
    return size;
}

constexpr void set_stream_dictionary_size(std::uint8_t* header, std::uint32_t size) {
    for (std::uint32_t i = 0; i < 4; ++i)
        header[stream_dictionary_offset + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// header points at the stream's first byte; the stream holds at least stream_header_size bytes.
constexpr std::uint64_t stream_unpacked_size(const std::uint8_t* header) {
    std::uint64_t size = 0;
    for (std::uint32_t i = 0; i < 8; ++i)
        size |= std::uint64_t{header[stream_size_offset + i]} << (8 * i);
    return size;
}

constexpr void set_stream_unpacked_size(std::uint8_t* header, std::uint64_t size) {
    for (std::uint32_t i = 0; i < 8; ++i)
        header[stream_size_offset + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// The next stream byte, 0-255. Tests neither variable: its one caller reads exactly the header,
// and the carried stream is always longer than that.
std::uint32_t stream_read_byte();

// Points the cursor at the carried stream, reads its 13 header bytes, takes kernel_size from the
// low half of the size field and, for a properties byte below 225, lzma_lc, lzma_lp and lzma_pb.
header_status stream_read_header();

// The split of a properties byte below 225, without division (the board has no divider to spare
// and the target links no library). Shared with the host tools, which read headers too.
struct stream_properties {
    std::uint32_t lc;
    std::uint32_t lp;
    std::uint32_t pb;
};

constexpr stream_properties split_properties(std::uint32_t p) {
    std::uint32_t pb = 0;
    while (p >= 45) {
        p -= 45;
        ++pb;
    }
    std::uint32_t lp = 0;
    while (p >= 9) {
        p -= 9;
        ++lp;
    }
    return {p, lp, pb};
}
