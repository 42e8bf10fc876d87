// mkloader's link step: the carried stream and the loader's code linked by the cross toolchain
// into the raw image, with the map, the listing and the symbol list beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/mkloader/options.hpp"

namespace mkloader {

struct linked_image {
    std::vector<std::uint8_t> image; // loader.bin: what the firmware loads at LOAD_ADDRESS
    std::uint32_t code_size = 0, texts_size = 0;
    std::uint32_t workspace = 0; // where the decoder's probabilities start
};

// Where the link step's outputs are made (the output transaction's temporaries).
struct link_outputs {
    std::filesystem::path linked;  // loader.linked: the image as linked, with its symbol table
    std::filesystem::path bin;     // loader.bin
    std::filesystem::path map;     // loader.map, ld's link map
    std::filesystem::path listing; // loader.lst, the disassembly
    std::filesystem::path symbols; // loader.sym, nm's symbol list
};

// Links stream into the image in scratch (a folder of intermediate files) and makes the outputs.
// Throws refusal when a tool fails or the linked image is not what the link map promises.
linked_image link_image(const std::vector<std::uint8_t>& stream, const options& o,
                        const std::filesystem::path& scratch, const link_outputs& outputs);

} // namespace mkloader
