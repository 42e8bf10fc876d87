// mkloader's checks through the loader's own decoder (the very source that runs on the board).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct stream_check {
    bool ok = false;                  // the decoder reports ok
    std::uint32_t produced = 0;       // bytes it wrote
    bool matches = false;             // they equal the expected kernel (when one was given)
    std::vector<std::uint8_t> output; // the bytes written
};

// Decodes a stream whose header records its size, as the loader would; with expected, also
// compares the output with it.
stream_check check_with_loader_decoder(const std::vector<std::uint8_t>& stream,
                                       const std::vector<std::uint8_t>* expected);

// For a stream that records no size: decodes up to its end marker within the room below the
// link base. ok is false when it fails or does not end within the room.
stream_check find_unpacked_size(const std::vector<std::uint8_t>& stream);
