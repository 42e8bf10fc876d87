// Reads and checks the executable the board boots; each refusal is one line (see elf_image.hpp).
#include "board/elf_image.hpp"

#include <bit>
#include <cstring>

#include "board/board.hpp"

namespace board {
namespace {

// Packed, so that the fields sit at the file's own offsets and the struct has no alignment demand;
// read_elf() copies the first 52 bytes of the file straight into it.
struct [[gnu::packed]] elf32_header {
    std::uint8_t e_ident[16];
    std::uint16_t e_type;
    std::uint16_t e_machine;
    std::uint32_t e_version;
    std::uint32_t e_entry;
    std::uint32_t e_phoff;
    std::uint32_t e_shoff;
    std::uint32_t e_flags;
    std::uint16_t e_ehsize;
    std::uint16_t e_phentsize;
    std::uint16_t e_phnum;
    std::uint16_t e_shentsize;
    std::uint16_t e_shnum;
    std::uint16_t e_shstrndx;
};
// 16 ident bytes, 2 halfwords, 5 words and 6 halfwords: 16 + 4 + 20 + 12 = 52.
static_assert(sizeof(elf32_header) == 52);

struct [[gnu::packed]] elf32_program_header {
    std::uint32_t p_type;
    std::uint32_t p_offset;
    std::uint32_t p_vaddr;
    std::uint32_t p_paddr;
    std::uint32_t p_filesz;
    std::uint32_t p_memsz;
    std::uint32_t p_flags;
    std::uint32_t p_align;
};
static_assert(sizeof(elf32_program_header) == 32);

constexpr std::uint8_t elfclass32 = 1;
constexpr std::uint8_t elfdata2lsb = 1;
constexpr std::uint16_t et_exec = 2;
constexpr std::uint16_t em_mips = 8;
constexpr std::uint32_t pt_load = 1;

// The host is little-endian like the ELF, so the packed structs are read as they lie.
static_assert(std::endian::native == std::endian::little);

// Being noreturn matters: read_elf() has no else branches, and each step after a check relies on
// that check having held.
[[noreturn]] void refuse(const std::string& name, const std::string& what) {
    throw board_error(name + ": " + what);
}

// The sum is 64-bit because 0xFFFF'F000 + 0x2000 would wrap to 0x1000 and pass. The last line
// refuses a range that straddles KSEG0 and KSEG1, which are two windows on the same physical
// memory: 0x9FFF'F000 with length 0x2000 starts below 0xA000'0000 but ends at 0xA000'1000.
bool in_unmapped_segments(std::uint32_t address, std::uint32_t length) {
    std::uint64_t end = std::uint64_t{address} + length;
    return address >= 0x8000'0000u && end <= 0xC000'0000u &&
           (address < 0xA000'0000u) == (end <= 0xA000'0000u || length == 0);
}

} // namespace

elf_image read_elf(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const std::string wanted = "; give the board an ELF32 little-endian MIPS executable (ET_EXEC)";
    elf32_header header;
    // The size test comes first, so that neither memcmp nor the memcpy below reads past a short
    // file. The literal is split because E is a hex digit and would be taken into the \x7F escape.
    if (bytes.size() < sizeof header || std::memcmp(bytes.data(),
                                                    "\x7F"
                                                    "ELF",
                                                    4) != 0)
        refuse(name, "not an ELF file" + wanted);
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_ident[4] != elfclass32) refuse(name, "not a 32-bit ELF" + wanted);
    if (header.e_ident[5] != elfdata2lsb) refuse(name, "not a little-endian ELF" + wanted);
    if (header.e_machine != em_mips) refuse(name, "not a MIPS ELF" + wanted);
    if (header.e_type != et_exec)
        refuse(name, "not an executable (e_type is not ET_EXEC)" + wanted);
    // The loop below steps by the struct's size, so entries of another size are refused. With
    // e_phoff 52 and e_phnum 2 the file needs at least 52 + 64 = 116 bytes; the 64-bit sum keeps a
    // huge e_phoff from wrapping.
    if (header.e_phentsize != sizeof(elf32_program_header) ||
        std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * 32 > bytes.size())
        refuse(name, "its program header table lies outside the file; the file is truncated or "
                     "damaged");

    elf_image image{header.e_entry, {}};
    for (unsigned i = 0; i < header.e_phnum; i++) {
        elf32_program_header ph;
        std::memcpy(&ph, bytes.data() + header.e_phoff + i * sizeof ph, sizeof ph);
        // Skipped before the checks, so the other fields of such an entry are never judged.
        if (ph.p_type != pt_load || ph.p_memsz == 0) continue;
        if (ph.p_filesz > ph.p_memsz || std::uint64_t{ph.p_offset} + ph.p_filesz > bytes.size())
            refuse(name, "loadable segment " + std::to_string(i) +
                             " lies outside the file; the file is truncated or damaged");
        if (!in_unmapped_segments(ph.p_vaddr, ph.p_memsz))
            refuse(name, "loadable segment " + std::to_string(i) +
                             " is not within KSEG0 or KSEG1; link it at 0x80000000-0x9FFFFFFF");
        elf_segment segment{ph.p_vaddr, ph.p_memsz, {}};
        // Only p_filesz bytes are kept: with p_filesz 0x300 and p_memsz 0x500, the last 0x200
        // bytes exist only as memsz, for the loader to zero.
        segment.bytes.assign(bytes.begin() + ph.p_offset,
                             bytes.begin() + ph.p_offset + ph.p_filesz);
        image.segments.push_back(std::move(segment));
    }
    if (image.segments.empty()) refuse(name, "has no loadable segment (PT_LOAD); link it with one");
    return image;
}

} // namespace board
