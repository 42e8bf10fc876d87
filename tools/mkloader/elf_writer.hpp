// The ELF executable that wraps the raw image for the board's firmware: ELF header, one program
// header, the image at file offset 0x1000, then .symtab, .strtab, .shstrtab and the section
// header table. Used by mkloader; tests read the result back through the same types.
#pragma once

#include <cstdint>
#include <vector>

namespace elf {

#pragma pack(push, 1)
struct file_header {
    std::uint8_t ident[16];
    std::uint16_t type;
    std::uint16_t machine;
    std::uint32_t version;
    std::uint32_t entry;
    std::uint32_t phoff;
    std::uint32_t shoff;
    std::uint32_t flags;
    std::uint16_t ehsize;
    std::uint16_t phentsize;
    std::uint16_t phnum;
    std::uint16_t shentsize;
    std::uint16_t shnum;
    std::uint16_t shstrndx;
};
static_assert(sizeof(file_header) == 52);

struct program_header {
    std::uint32_t type;
    std::uint32_t offset;
    std::uint32_t vaddr;
    std::uint32_t paddr;
    std::uint32_t filesz;
    std::uint32_t memsz;
    std::uint32_t flags;
    std::uint32_t align;
};
static_assert(sizeof(program_header) == 32);

struct section_header {
    std::uint32_t name;
    std::uint32_t type;
    std::uint32_t flags;
    std::uint32_t addr;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t link;
    std::uint32_t info;
    std::uint32_t addralign;
    std::uint32_t entsize;
};
static_assert(sizeof(section_header) == 40);

struct symbol {
    std::uint32_t name;
    std::uint32_t value;
    std::uint32_t size;
    std::uint8_t info;
    std::uint8_t other;
    std::uint16_t shndx;
};
static_assert(sizeof(symbol) == 16);
#pragma pack(pop)

constexpr std::uint32_t image_offset = 0x1000;
constexpr std::uint16_t machine_mips = 8;
constexpr std::uint16_t type_executable = 2;
constexpr std::uint32_t segment_loadable = 1;
constexpr std::uint32_t segment_read_execute = 5;
constexpr std::uint16_t section_absolute = 0xFFF1;

// The whole executable for an image that the firmware loads and enters at load_address.
std::vector<std::uint8_t> wrap_image(const std::vector<std::uint8_t>& image,
                                     std::uint32_t load_address);

} // namespace elf
