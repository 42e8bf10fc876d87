// The loader's own header step and decoder run over a whole .lzma stream on the host, the very
// sources that the board runs: what a given size makes of the stream, and whether the size that
// its header declares agrees with what its data holds. mkloader's checks, which refuse a
// disagreement, are built on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lzma/decoder.hpp"

namespace stream_trial {

struct trial {
    bool header_accepted = false; // false: properties byte 225 or more, nothing decoded
    decode_status status = decode_status::data_error;
    std::uint32_t produced = 0;       // bytes the decoder wrote
    std::vector<std::uint8_t> output; // those bytes
};

// One boot's worth of decoding over stream (at least the 13 header bytes): the header, then the
// body with size (the header's low half when not given) against room.
trial decode(std::span<const std::uint8_t> stream, std::uint32_t room,
             std::optional<std::uint32_t> size = {});

// The data without the header's say: decoded to its end marker, or on to room + 1 bytes. ok with
// produced <= room: the end marker came after produced bytes; ok with room + 1: none within the
// room; a data error: the data stops decoding after produced bytes without one.
trial decode_to_end(std::span<const std::uint8_t> stream, std::uint32_t room);

enum class size_agreement {
    agrees,           // the data ends at the declared size, with or without an end marker there
    end_marker_first, // the end marker comes before the declared size
    data_goes_on,     // the declared size ends decoding while data that decodes still follows
};

// For a stream whose declared size (the header's low half) decodes without error, to produced
// bytes: whether that size is what the data holds. Data goes on when the same size decodes without
// error from the stream less its last byte (the decoder takes every byte of a stream that ends at
// its size, or all but one when the range is left below 2^24, and then still needs that one
// present), unless an end marker follows right at the size.
size_agreement compare_declared_size(std::span<const std::uint8_t> stream, std::uint32_t produced);

} // namespace stream_trial
