// Every field of the loader's ELF executable, checked against what the firmware and the tools
// expect of it. Shared by the wrapping's unit test and the tests of mkloader's output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkloader/elf_image.hpp"

// Rebuilds the expected layout of the ELF file from the image's size alone and compares the file
// with it, from the header through padding, image, sections, strings and symbols. The size check
// comes first and ends the function on a mismatch, since many later reads index the file directly.
// Fields are copied out as structs in the host's byte order, which must therefore match the
// little-endian file.
static_assert(std::endian::native == std::endian::little, "the checks read fields in place");

template <typename T> T read_struct(const std::vector<std::uint8_t>& file, std::size_t offset) {
    T value{};
    // Copying avoids unaligned access, as an image of odd size puts the symbol table at an odd
    // offset. A struct that would run past the end comes back as zeros.
    if (offset + sizeof(T) <= file.size()) std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

inline std::string read_string(const std::vector<std::uint8_t>& file, std::size_t offset,
                               std::size_t size) {
    // The explicit size keeps the zero bytes inside the string tables; the caller must make sure
    // the range lies in the file.
    return std::string(reinterpret_cast<const char*>(file.data()) + offset, size);
}

// The file must hold image, unchanged, as the one loadable segment at 0x80001000.
inline void expect_loader_elf(const std::vector<std::uint8_t>& file,
                              const std::vector<std::uint8_t>& image) {
    const auto size = static_cast<std::uint32_t>(image.size());
    // The tables follow the image without a gap: 6 symbols of 16 bytes, 81 bytes of symbol names
    // and 33 of section names. Only the section headers are aligned, to 4. For a 1-byte image the
    // names end at 4307, the headers start at 4308 and the file is 4308 + 5 * 40 = 4508 bytes
    // long.
    const std::uint32_t symtab_offset = 0x1000 + size;
    const std::uint32_t strtab_offset = symtab_offset + 96;
    const std::uint32_t shstrtab_offset = strtab_offset + 81;
    const std::uint32_t shoff = (shstrtab_offset + 33 + 3) & ~3u;
    ASSERT_EQ(file.size(), shoff + 200u);

    const elf::file_header h = read_struct<elf::file_header>(file, 0);
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(h.ident, ident, 16), 0);
    // Type 2 is an executable and machine 8 is MIPS.
    EXPECT_EQ(h.type, 2);
    EXPECT_EQ(h.machine, 8);
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.entry, 0x80001000u);
    EXPECT_EQ(h.phoff, 0x34u);
    EXPECT_EQ(h.shoff, shoff);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.ehsize, 52);
    EXPECT_EQ(h.phentsize, 32);
    EXPECT_EQ(h.phnum, 1);
    EXPECT_EQ(h.shentsize, 40);
    EXPECT_EQ(h.shnum, 5);
    EXPECT_EQ(h.shstrndx, 4);

    const elf::program_header p = read_struct<elf::program_header>(file, 0x34);
    // Type 1 is a loadable segment, and flags 5 mean readable and executable. Equal file and
    // memory sizes leave no zero-filled tail for the firmware to create.
    EXPECT_EQ(p.type, 1u);
    EXPECT_EQ(p.offset, 0x1000u);
    EXPECT_EQ(p.vaddr, 0x80001000u);
    EXPECT_EQ(p.paddr, 0x80001000u);
    EXPECT_EQ(p.filesz, size);
    EXPECT_EQ(p.memsz, size);
    EXPECT_EQ(p.flags, 5u);
    EXPECT_EQ(p.align, 0x1000u);

    // The ELF header takes 0x34 bytes and the one program header 0x20, so the padding starts at
    // 0x54.
    for (std::size_t i = 0x54; i < 0x1000; ++i)
        ASSERT_EQ(file[i], 0) << "padding byte " << i;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 0x1000)) << "image bytes";

    struct section_row {
        std::uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
    };
    // The first column is an offset into the section names, where .symtab starts at 1 and .text at
    // 27. In the symbol table's row, link 3 is the section with its strings and info 2 is the
    // index of its first global symbol.
    const section_row rows[5] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 6, 0x80001000, 0x1000, size, 0, 0, 1, 0},
        {1, 2, 0, 0, symtab_offset, 96, 3, 2, 4, 16},
        {9, 3, 0, 0, strtab_offset, 81, 0, 0, 1, 0},
        {17, 3, 0, 0, shstrtab_offset, 33, 0, 0, 1, 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        const auto s = read_struct<elf::section_header>(file, shoff + 40 * i);
        const section_row& r = rows[i];
        EXPECT_EQ(s.name, r.name);
        EXPECT_EQ(s.type, r.type);
        EXPECT_EQ(s.flags, r.flags);
        EXPECT_EQ(s.addr, r.addr);
        EXPECT_EQ(s.offset, r.offset);
        EXPECT_EQ(s.size, r.size);
        EXPECT_EQ(s.link, r.link);
        EXPECT_EQ(s.info, r.info);
        EXPECT_EQ(s.addralign, r.addralign);
        EXPECT_EQ(s.entsize, r.entsize);
    }

    EXPECT_EQ(read_string(file, strtab_offset, 81),
              std::string("\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0"
                          "_binary_loader_bin_end\0",
                          81));
    EXPECT_EQ(read_string(file, shstrtab_offset, 33),
              std::string("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33));
    for (std::uint32_t i = shstrtab_offset + 33; i < shoff; ++i)
        EXPECT_EQ(file[i], 0);

    struct symbol_row {
        std::uint32_t name, value;
        std::uint8_t info;
        std::uint16_t shndx;
    };
    // Info 0x03 is a local section symbol and 0x10 a global one without a type; locals must come
    // first. The size symbol has section 0xFFF1, meaning absolute, because its value is a length
    // and not an address that could move with a section.
    const symbol_row symbols[6] = {
        {0, 0, 0x00, 0},         {0, 0x80001000, 0x03, 1},  {1, 0x80001000, 0x10, 1},
        {9, size, 0x10, 0xFFF1}, {33, 0x80001000, 0x10, 1}, {58, 0x80001000 + size, 0x10, 1},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("symbol " + std::to_string(i));
        const auto s = read_struct<elf::symbol>(file, symtab_offset + 16 * i);
        EXPECT_EQ(s.name, symbols[i].name);
        EXPECT_EQ(s.value, symbols[i].value);
        EXPECT_EQ(s.size, 0u);
        EXPECT_EQ(s.info, symbols[i].info);
        EXPECT_EQ(s.other, 0);
        EXPECT_EQ(s.shndx, symbols[i].shndx);
    }
}
