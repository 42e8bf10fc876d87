// mkloader's ELF writer: the executable that wraps the raw image for the board's firmware, in the
// system's <elf.h> types. ELF header, one program header, the image at file offset 0x1000, then
// .symtab, .strtab, .shstrtab and the section header table.
#pragma once

#include <elf.h>

#include <cstdint>
#include <vector>

namespace elf {

static_assert(sizeof(Elf32_Ehdr) == 52 && sizeof(Elf32_Phdr) == 32);
static_assert(sizeof(Elf32_Shdr) == 40 && sizeof(Elf32_Sym) == 16);

// Where the image starts in the file: one page in, as the firmware's loader aligns segments.
constexpr std::uint32_t image_offset = 0x1000;

// The whole executable for an image that the firmware loads and enters at load_address.
std::vector<std::uint8_t> wrap_image(const std::vector<std::uint8_t>& image,
                                     std::uint32_t load_address);

} // namespace elf
