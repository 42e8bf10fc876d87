// Writes the ELF executable around the raw image, field by field, every multi-byte value
// little-endian whatever the host's byte order.
#include "tools/mkloader/elf_image.hpp"

#include <string_view>

namespace elf {
namespace {

// The names, in the order the string tables hold them; the offsets follow from the lengths.
constexpr std::string_view shstrtab{"\0.symtab\0.strtab\0.shstrtab\0.text\0", 33};
constexpr std::string_view strtab{
    "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81};

constexpr std::uint32_t name_symtab = 1, name_strtab = 9, name_shstrtab = 17, name_text = 27;
constexpr std::uint32_t name_startup = 1, name_bin_size = 9, name_bin_start = 33, name_bin_end = 58;

constexpr std::uint8_t bind_local = 0, bind_global = 1;
constexpr std::uint8_t kind_none = 0, kind_section = 3;
constexpr std::uint8_t symbol_info(std::uint8_t binding, std::uint8_t kind) {
    return static_cast<std::uint8_t>(binding << 4 | kind);
}

// Appends value as size little-endian bytes.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put(std::vector<std::uint8_t>& out, const file_header& h) {
    out.insert(out.end(), h.ident, h.ident + sizeof h.ident);
    put_le(out, h.type, 2);
    put_le(out, h.machine, 2);
    put_le(out, h.version, 4);
    put_le(out, h.entry, 4);
    put_le(out, h.phoff, 4);
    put_le(out, h.shoff, 4);
    put_le(out, h.flags, 4);
    put_le(out, h.ehsize, 2);
    put_le(out, h.phentsize, 2);
    put_le(out, h.phnum, 2);
    put_le(out, h.shentsize, 2);
    put_le(out, h.shnum, 2);
    put_le(out, h.shstrndx, 2);
}

void put(std::vector<std::uint8_t>& out, const program_header& p) {
    for (std::uint32_t word :
         {p.type, p.offset, p.vaddr, p.paddr, p.filesz, p.memsz, p.flags, p.align})
        put_le(out, word, 4);
}

void put(std::vector<std::uint8_t>& out, const section_header& s) {
    for (std::uint32_t word : {s.name, s.type, s.flags, s.addr, s.offset, s.size, s.link, s.info,
                               s.addralign, s.entsize})
        put_le(out, word, 4);
}

void put(std::vector<std::uint8_t>& out, const symbol& s) {
    put_le(out, s.name, 4);
    put_le(out, s.value, 4);
    put_le(out, s.size, 4);
    put_le(out, s.info, 1);
    put_le(out, s.other, 1);
    put_le(out, s.shndx, 2);
}

void put(std::vector<std::uint8_t>& out, std::string_view bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

std::vector<std::uint8_t> wrap_image(const std::vector<std::uint8_t>& image,
                                     std::uint32_t load_address) {
    const auto image_size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t symtab_offset = image_offset + image_size;
    const std::uint32_t symtab_size = 6 * sizeof(symbol);
    const std::uint32_t strtab_offset = symtab_offset + symtab_size;
    const std::uint32_t shstrtab_offset = strtab_offset + strtab.size();
    const std::uint32_t section_table_offset = (shstrtab_offset + shstrtab.size() + 3) & ~3u;

    std::vector<std::uint8_t> out;
    out.reserve(section_table_offset + 5 * sizeof(section_header));

    put(out, file_header{
                 .ident = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 .type = type_executable,
                 .machine = machine_mips,
                 .version = 1,
                 .entry = load_address,
                 .phoff = sizeof(file_header),
                 .shoff = section_table_offset,
                 .flags = 0,
                 .ehsize = sizeof(file_header),
                 .phentsize = sizeof(program_header),
                 .phnum = 1,
                 .shentsize = sizeof(section_header),
                 .shnum = 5,
                 .shstrndx = 4,
             });
    put(out, program_header{
                 .type = segment_loadable,
                 .offset = image_offset,
                 .vaddr = load_address,
                 .paddr = load_address,
                 .filesz = image_size,
                 .memsz = image_size,
                 .flags = segment_read_execute,
                 .align = 0x1000,
             });
    out.resize(image_offset, 0);
    out.insert(out.end(), image.begin(), image.end());

    const symbol symbols[6] = {
        {.name = 0, .value = 0, .size = 0, .info = 0, .other = 0, .shndx = 0},
        {.name = 0,
         .value = load_address,
         .size = 0,
         .info = symbol_info(bind_local, kind_section),
         .other = 0,
         .shndx = 1},
        {.name = name_startup,
         .value = load_address,
         .size = 0,
         .info = symbol_info(bind_global, kind_none),
         .other = 0,
         .shndx = 1},
        {.name = name_bin_size,
         .value = image_size,
         .size = 0,
         .info = symbol_info(bind_global, kind_none),
         .other = 0,
         .shndx = section_absolute},
        {.name = name_bin_start,
         .value = load_address,
         .size = 0,
         .info = symbol_info(bind_global, kind_none),
         .other = 0,
         .shndx = 1},
        {.name = name_bin_end,
         .value = load_address + image_size,
         .size = 0,
         .info = symbol_info(bind_global, kind_none),
         .other = 0,
         .shndx = 1},
    };
    for (const symbol& s : symbols)
        put(out, s);
    put(out, strtab);
    put(out, shstrtab);
    out.resize(section_table_offset, 0);

    const section_header sections[5] = {
        {},
        {.name = name_text,
         .type = 1,
         .flags = 6,
         .addr = load_address,
         .offset = image_offset,
         .size = image_size,
         .link = 0,
         .info = 0,
         .addralign = 1,
         .entsize = 0},
        {.name = name_symtab,
         .type = 2,
         .flags = 0,
         .addr = 0,
         .offset = symtab_offset,
         .size = symtab_size,
         .link = 3,
         .info = 2,
         .addralign = 4,
         .entsize = sizeof(symbol)},
        {.name = name_strtab,
         .type = 3,
         .flags = 0,
         .addr = 0,
         .offset = strtab_offset,
         .size = static_cast<std::uint32_t>(strtab.size()),
         .link = 0,
         .info = 0,
         .addralign = 1,
         .entsize = 0},
        {.name = name_shstrtab,
         .type = 3,
         .flags = 0,
         .addr = 0,
         .offset = shstrtab_offset,
         .size = static_cast<std::uint32_t>(shstrtab.size()),
         .link = 0,
         .info = 0,
         .addralign = 1,
         .entsize = 0},
    };
    for (const section_header& s : sections)
        put(out, s);
    return out;
}

} // namespace elf
