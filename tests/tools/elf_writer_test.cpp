// mkloader's ELF writer, field by field: an image of a real kernel's image size (0x4FB660 bytes)
// must give exactly these offsets, and any size must move only the values that depend on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tools/elf_expectations.hpp"
#include "tools/mkloader/elf_writer.hpp"

namespace {

TEST(ElfWriter, KnownSizeGivesKnownOffsets) {
    std::vector<std::uint8_t> image(0x4FB660);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> file = elf::wrap_image(image, 0x80001000);

    EXPECT_EQ(file.size(), 5'228'540u);
    const Elf32_Ehdr h = read_struct<Elf32_Ehdr>(file, 0);
    EXPECT_EQ(h.e_shoff, 0x4FC734u);
    const Elf32_Shdr symtab = read_struct<Elf32_Shdr>(file, h.e_shoff + 2 * 40);
    const Elf32_Shdr strtab = read_struct<Elf32_Shdr>(file, h.e_shoff + 3 * 40);
    const Elf32_Shdr shstrtab = read_struct<Elf32_Shdr>(file, h.e_shoff + 4 * 40);
    EXPECT_EQ(symtab.sh_offset, 0x4FC660u);
    EXPECT_EQ(strtab.sh_offset, 0x4FC6C0u);
    EXPECT_EQ(shstrtab.sh_offset, 0x4FC711u);
    expect_loader_elf(file, image);
}

TEST(ElfWriter, EverySizeKeepsTheLayout) {
    for (std::size_t size : {1u, 3u, 4u, 32u, 4095u, 100'001u}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> image(size, 0xA5);
        expect_loader_elf(elf::wrap_image(image, 0x80001000), image);
    }
}

} // namespace
