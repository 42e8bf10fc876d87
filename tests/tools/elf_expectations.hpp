// Every field of the loader's ELF executable, checked against what the firmware and the tools
// expect of it, read through <elf.h>'s types. Shared by the writer's unit test and the tests of
// mkloader's output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkloader/elf_writer.hpp"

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
    const std::uint32_t symtab_offset = 0x1000 + size;
    const std::uint32_t strtab_offset = symtab_offset + 96;
    const std::uint32_t shstrtab_offset = strtab_offset + 81;
    const std::uint32_t shoff = (shstrtab_offset + 33 + 3) & ~3u;
    ASSERT_EQ(file.size(), shoff + 200u);

    const Elf32_Ehdr h = read_struct<Elf32_Ehdr>(file, 0);
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(h.e_ident, ident, 16), 0);
    EXPECT_EQ(h.e_type, 2);
    EXPECT_EQ(h.e_machine, 8);
    EXPECT_EQ(h.e_version, 1u);
    EXPECT_EQ(h.e_entry, 0x80001000u);
    EXPECT_EQ(h.e_phoff, 0x34u);
    EXPECT_EQ(h.e_shoff, shoff);
    EXPECT_EQ(h.e_flags, 0u);
    EXPECT_EQ(h.e_ehsize, 52);
    EXPECT_EQ(h.e_phentsize, 32);
    EXPECT_EQ(h.e_phnum, 1);
    EXPECT_EQ(h.e_shentsize, 40);
    EXPECT_EQ(h.e_shnum, 5);
    EXPECT_EQ(h.e_shstrndx, 4);

    const Elf32_Phdr p = read_struct<Elf32_Phdr>(file, 0x34);
    EXPECT_EQ(p.p_type, 1u);
    EXPECT_EQ(p.p_offset, 0x1000u);
    EXPECT_EQ(p.p_vaddr, 0x80001000u);
    EXPECT_EQ(p.p_paddr, 0x80001000u);
    EXPECT_EQ(p.p_filesz, size);
    EXPECT_EQ(p.p_memsz, size);
    EXPECT_EQ(p.p_flags, 5u);
    EXPECT_EQ(p.p_align, 0x1000u);

    for (std::size_t i = 0x54; i < 0x1000; ++i)
        ASSERT_EQ(file[i], 0) << "padding byte " << i;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 0x1000)) << "image bytes";

    struct section_row {
        std::uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
    };
    const section_row rows[5] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {27, 1, 6, 0x80001000, 0x1000, size, 0, 0, 1, 0},
        {1, 2, 0, 0, symtab_offset, 96, 3, 2, 4, 16},
        {9, 3, 0, 0, strtab_offset, 81, 0, 0, 1, 0},
        {17, 3, 0, 0, shstrtab_offset, 33, 0, 0, 1, 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("section " + std::to_string(i));
        const auto s = read_struct<Elf32_Shdr>(file, shoff + 40 * i);
        const section_row& r = rows[i];
        EXPECT_EQ(s.sh_name, r.name);
        EXPECT_EQ(s.sh_type, r.type);
        EXPECT_EQ(s.sh_flags, r.flags);
        EXPECT_EQ(s.sh_addr, r.addr);
        EXPECT_EQ(s.sh_offset, r.offset);
        EXPECT_EQ(s.sh_size, r.size);
        EXPECT_EQ(s.sh_link, r.link);
        EXPECT_EQ(s.sh_info, r.info);
        EXPECT_EQ(s.sh_addralign, r.addralign);
        EXPECT_EQ(s.sh_entsize, r.entsize);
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
    const symbol_row symbols[6] = {
        {0, 0, 0x00, 0},         {0, 0x80001000, 0x03, 1},  {1, 0x80001000, 0x10, 1},
        {9, size, 0x10, 0xFFF1}, {33, 0x80001000, 0x10, 1}, {58, 0x80001000 + size, 0x10, 1},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("symbol " + std::to_string(i));
        const auto s = read_struct<Elf32_Sym>(file, symtab_offset + 16 * i);
        EXPECT_EQ(s.st_name, symbols[i].name);
        EXPECT_EQ(s.st_value, symbols[i].value);
        EXPECT_EQ(s.st_size, 0u);
        EXPECT_EQ(s.st_info, symbols[i].info);
        EXPECT_EQ(s.st_other, 0);
        EXPECT_EQ(s.st_shndx, symbols[i].shndx);
    }
}
