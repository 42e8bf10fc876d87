// mkloader's checks of the carried stream, through the loader's own decoder (the very source that
// runs on the board): what the loader would check or rely on, before and after linking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/mkloader/options.hpp"

namespace mkloader {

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

// Throws refusal when a kernel of size bytes would not fit below the link base.
void check_kernel_size(const std::string& name, std::uint64_t size);

// Throws refusal unless the stream has a valid header and decodes without error within the room
// below the link base (and, given the kernel, back to its bytes). A stream that records no size
// gets the size its decoding shows; a given stream that declares one must declare what its data
// holds, and not 0. A size above the room is called too large only when the rest looks like a
// stream. name is how the refusals call the stream.
void check_stream(std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>* kernel,
                  const options& o, const std::string& name);

// Throws refusal when the decoder's workspace, at the linked image's probability_workspace, would
// end past the board's RAM.
void check_workspace(const std::vector<std::uint8_t>& stream, std::uint32_t workspace,
                     const options& o);

} // namespace mkloader
