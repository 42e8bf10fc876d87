// mkloader's compression step: the kernel into the carried .lzma stream.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/mkloader/options.hpp"

namespace mkloader {

// The kernel as a .lzma stream with the options' properties and its real size in the header,
// with progress on stderr unless quiet. Throws refusal when liblzma refuses the options.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& kernel, const options& o);

} // namespace mkloader
