// The firmware's view of an executable: the ELF32 little-endian MIPS headers, checked, and the
// loadable segments with their bytes. Used by board.cpp before anything runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board {

struct elf_segment {
    std::uint32_t vaddr;
    std::uint32_t memsz;
    std::vector<std::uint8_t> bytes; // filesz bytes; the rest up to memsz is zero
};

struct elf_image {
    std::uint32_t entry;
    std::vector<elf_segment> segments;
};

// Throws board_error naming `name` and what is wrong when the bytes are not an ELF32
// little-endian MIPS executable with a loadable segment.
elf_image read_elf(const std::vector<std::uint8_t>& bytes, const std::string& name);

} // namespace board
