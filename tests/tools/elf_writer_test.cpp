// The ELF wrapping, field by field: an image of the reference build's size must give exactly the
// reference numbers, and any size must move only the values that depend on it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/tools/elf_expectations.hpp"
#include "tools/mkloader/elf_image.hpp"

namespace {

TEST(ElfImage, ReferenceSizeGivesTheReferenceFile) {
    std::vector<std::uint8_t> image(0x4FB660);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<std::uint8_t> file = elf::wrap_image(image, 0x80001000);

    EXPECT_EQ(file.size(), 5'228'540u);
    const elf::file_header h = read_struct<elf::file_header>(file, 0);
    EXPECT_EQ(h.shoff, 0x4FC734u);
    const elf::section_header symtab = read_struct<elf::section_header>(file, h.shoff + 2 * 40);
    const elf::section_header strtab = read_struct<elf::section_header>(file, h.shoff + 3 * 40);
    const elf::section_header shstrtab = read_struct<elf::section_header>(file, h.shoff + 4 * 40);
    EXPECT_EQ(symtab.offset, 0x4FC660u);
    EXPECT_EQ(strtab.offset, 0x4FC6C0u);
    EXPECT_EQ(shstrtab.offset, 0x4FC711u);
    expect_loader_elf(file, image);
}

TEST(ElfImage, EverySizeKeepsTheLayout) {
    for (std::size_t size : {1u, 3u, 4u, 32u, 4095u, 100'001u}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> image(size, 0xA5);
        expect_loader_elf(elf::wrap_image(image, 0x80001000), image);
    }
}

} // namespace
