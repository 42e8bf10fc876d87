// The one ELF reader of the host side, over the system's <elf.h> types: the firmware's view of an
// executable (checked headers and the loadable segments, for the board) and the symbol table (for
// mkloader and the tests, which find the link map's places by name).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// One line naming the file and what is wrong with it.
struct elf_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct elf_segment {
    std::uint32_t vaddr;
    std::uint32_t memsz;
    std::vector<std::uint8_t> bytes; // filesz bytes; the rest up to memsz is zero
};

struct elf_image {
    std::uint32_t entry;
    std::vector<elf_segment> segments;
};

// Throws elf_error naming `name` and what is wrong when the bytes are not an ELF32 little-endian
// MIPS executable with a loadable segment within KSEG0 or KSEG1.
elf_image read_elf(const std::vector<std::uint8_t>& bytes, const std::string& name);

// Every named symbol of the first symbol table (SHT_SYMTAB) and its value. Throws elf_error when
// the bytes are not an ELF32 little-endian file or the tables lie outside it; a file without a
// symbol table has no symbols.
std::map<std::string, std::uint32_t> read_elf_symbols(const std::vector<std::uint8_t>& bytes,
                                                      const std::string& name);

} // namespace host
