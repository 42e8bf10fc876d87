// Writes the ELF executable around the raw image, field by field, every multi-byte value
// little-endian whatever the host's byte order.
#include "tools/mkloader/elf_writer.hpp"

#include <string_view>

namespace elf {
namespace {

// The names, in the order the string tables hold them; the offsets follow from the lengths.
constexpr std::string_view shstrtab{"\0.symtab\0.strtab\0.shstrtab\0.text\0", 33};
// The explicit length is needed because a string_view built from the bare literal would end at the
// leading NUL and be empty. 81 counts that NUL and the one after each name.
constexpr std::string_view strtab{
    "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81};

// Each offset is the previous one plus the name's length plus its NUL: .symtab starts at 1 and has
// 7 characters, so .strtab starts at 1 + 7 + 1 = 9. Renaming or reordering a name means recounting
// these and the length given to the table.
constexpr std::uint32_t name_symtab = 1, name_strtab = 9, name_shstrtab = 17, name_text = 27;
// The same count for the symbol names: _binary_loader_bin_size has 23 characters, so the next name
// starts at 9 + 23 + 1 = 33.
constexpr std::uint32_t name_startup = 1, name_bin_size = 9, name_bin_start = 33, name_bin_end = 58;

// The section indices, in the order of the section header table.
constexpr std::uint16_t section_text = 1, section_symtab = 2, section_strtab = 3,
                        section_shstrtab = 4, section_count = 5;
// Both counts include the null symbol at index 0; the second local is the section symbol. They
// must follow the symbols array in wrap_image.
constexpr std::uint32_t symbol_count = 6, local_symbol_count = 2;

// Appends value as size little-endian bytes.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned size) {
    // Lowest byte first: 0x1234 with size 2 gives 34 12. Bytes of value above size are dropped
    // silently.
    for (unsigned i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The widths add up to the 52 bytes of Elf32_Ehdr. They have to, since wrap_image uses sizeof for
// e_phoff and e_ehsize while the bytes come from here.
void put(std::vector<std::uint8_t>& out, const Elf32_Ehdr& h) {
    out.insert(out.end(), h.e_ident, h.e_ident + sizeof h.e_ident);
    put_le(out, h.e_type, 2);
    put_le(out, h.e_machine, 2);
    put_le(out, h.e_version, 4);
    put_le(out, h.e_entry, 4);
    put_le(out, h.e_phoff, 4);
    put_le(out, h.e_shoff, 4);
    put_le(out, h.e_flags, 4);
    put_le(out, h.e_ehsize, 2);
    put_le(out, h.e_phentsize, 2);
    put_le(out, h.e_phnum, 2);
    put_le(out, h.e_shentsize, 2);
    put_le(out, h.e_shnum, 2);
    put_le(out, h.e_shstrndx, 2);
}

// Eight words, 32 bytes, in the 32-bit layout, where p_flags comes after p_memsz; the 64-bit
// header orders its fields differently.
void put(std::vector<std::uint8_t>& out, const Elf32_Phdr& p) {
    for (std::uint32_t word :
         {p.p_type, p.p_offset, p.p_vaddr, p.p_paddr, p.p_filesz, p.p_memsz, p.p_flags, p.p_align})
        put_le(out, word, 4);
}

void put(std::vector<std::uint8_t>& out, const Elf32_Shdr& s) {
    for (std::uint32_t word : {s.sh_name, s.sh_type, s.sh_flags, s.sh_addr, s.sh_offset, s.sh_size,
                               s.sh_link, s.sh_info, s.sh_addralign, s.sh_entsize})
        put_le(out, word, 4);
}

// Mixed widths, 16 bytes in all; symtab_size and sh_entsize count on that total.
void put(std::vector<std::uint8_t>& out, const Elf32_Sym& s) {
    put_le(out, s.st_name, 4);
    put_le(out, s.st_value, 4);
    put_le(out, s.st_size, 4);
    put_le(out, s.st_info, 1);
    put_le(out, s.st_other, 1);
    put_le(out, s.st_shndx, 2);
}

// Copies embedded NULs as they are and adds no terminator, so a table takes up exactly its size()
// in the file.
void put(std::vector<std::uint8_t>& out, std::string_view bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// Lays the file out as ELF header, program header, padding, image, symbol table, the two string
// tables, padding and section headers. The offsets are worked out first because the headers at the
// front already name them; the appends below must keep the same order and sizes, or the headers
// point at the wrong bytes.
std::vector<std::uint8_t> wrap_image(const std::vector<std::uint8_t>& image,
                                     std::uint32_t load_address) {
    const auto image_size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t symtab_offset = image_offset + image_size;
    const std::uint32_t symtab_size = symbol_count * sizeof(Elf32_Sym);
    const std::uint32_t strtab_offset = symtab_offset + symtab_size;
    const std::uint32_t shstrtab_offset = strtab_offset + strtab.size();
    // Rounds up to a multiple of 4. The tables take 96 + 81 + 33 = 210 bytes, so after an image
    // that ends on a multiple of 4 the section headers start 212 bytes past its end.
    const std::uint32_t section_table_offset = (shstrtab_offset + shstrtab.size() + 3) & ~3u;

    std::vector<std::uint8_t> out;
    out.reserve(section_table_offset + section_count * sizeof(Elf32_Shdr));

    // The entry point is the load address itself, so the image must begin with its first
    // instruction.
    put(out, Elf32_Ehdr{
                 .e_ident = {ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS32, ELFDATA2LSB,
                             EV_CURRENT, ELFOSABI_SYSV, 0, 0, 0, 0, 0, 0, 0, 0},
                 .e_type = ET_EXEC,
                 .e_machine = EM_MIPS,
                 .e_version = EV_CURRENT,
                 .e_entry = load_address,
                 .e_phoff = sizeof(Elf32_Ehdr),
                 .e_shoff = section_table_offset,
                 .e_flags = 0,
                 .e_ehsize = sizeof(Elf32_Ehdr),
                 .e_phentsize = sizeof(Elf32_Phdr),
                 .e_phnum = 1,
                 .e_shentsize = sizeof(Elf32_Shdr),
                 .e_shnum = section_count,
                 .e_shstrndx = section_shstrtab,
             });
    // One segment covers the image alone, without the headers. File and memory size are equal, so
    // no zero-filled space is reserved behind the image.
    put(out, Elf32_Phdr{
                 .p_type = PT_LOAD,
                 .p_offset = image_offset,
                 .p_vaddr = load_address,
                 .p_paddr = load_address,
                 .p_filesz = image_size,
                 .p_memsz = image_size,
                 .p_flags = PF_R | PF_X,
                 .p_align = 0x1000,
             });
    // Zeros fill the gap between the headers and the image, so that the image lands at the offset
    // that the segment and .text name.
    out.resize(image_offset, 0);
    out.insert(out.end(), image.begin(), image.end());

    // ELF wants local symbols before global ones, so the first two entries stay first. The size
    // symbol is absolute: its value is the byte count, not an address. The end symbol is one past
    // the last byte: an image of 0x200 bytes at 0x80001000 ends at 0x80001200.
    const Elf32_Sym symbols[symbol_count] = {
        {.st_name = 0, .st_value = 0, .st_size = 0, .st_info = 0, .st_other = 0, .st_shndx = 0},
        {.st_name = 0,
         .st_value = load_address,
         .st_size = 0,
         .st_info = ELF32_ST_INFO(STB_LOCAL, STT_SECTION),
         .st_other = 0,
         .st_shndx = section_text},
        {.st_name = name_startup,
         .st_value = load_address,
         .st_size = 0,
         .st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE),
         .st_other = 0,
         .st_shndx = section_text},
        {.st_name = name_bin_size,
         .st_value = image_size,
         .st_size = 0,
         .st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE),
         .st_other = 0,
         .st_shndx = SHN_ABS},
        {.st_name = name_bin_start,
         .st_value = load_address,
         .st_size = 0,
         .st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE),
         .st_other = 0,
         .st_shndx = section_text},
        {.st_name = name_bin_end,
         .st_value = load_address + image_size,
         .st_size = 0,
         .st_info = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE),
         .st_other = 0,
         .st_shndx = section_text},
    };
    for (const Elf32_Sym& s : symbols)
        put(out, s);
    put(out, strtab);
    put(out, shstrtab);
    // Adds the zero to three bytes that the rounding of section_table_offset allowed for.
    out.resize(section_table_offset, 0);

    // The order must match the section_ constants, because the symbols, sh_link and e_shstrndx
    // refer to sections by index. Index 0 is the null section that ELF reserves. For the symbol
    // table, sh_link names its string table and sh_info the index of the first global symbol.
    const Elf32_Shdr sections[section_count] = {
        {},
        {.sh_name = name_text,
         .sh_type = SHT_PROGBITS,
         .sh_flags = SHF_ALLOC | SHF_EXECINSTR,
         .sh_addr = load_address,
         .sh_offset = image_offset,
         .sh_size = image_size,
         .sh_link = 0,
         .sh_info = 0,
         .sh_addralign = 1,
         .sh_entsize = 0},
        {.sh_name = name_symtab,
         .sh_type = SHT_SYMTAB,
         .sh_flags = 0,
         .sh_addr = 0,
         .sh_offset = symtab_offset,
         .sh_size = symtab_size,
         .sh_link = section_strtab,
         .sh_info = local_symbol_count,
         .sh_addralign = 4,
         .sh_entsize = sizeof(Elf32_Sym)},
        {.sh_name = name_strtab,
         .sh_type = SHT_STRTAB,
         .sh_flags = 0,
         .sh_addr = 0,
         .sh_offset = strtab_offset,
         .sh_size = static_cast<std::uint32_t>(strtab.size()),
         .sh_link = 0,
         .sh_info = 0,
         .sh_addralign = 1,
         .sh_entsize = 0},
        {.sh_name = name_shstrtab,
         .sh_type = SHT_STRTAB,
         .sh_flags = 0,
         .sh_addr = 0,
         .sh_offset = shstrtab_offset,
         .sh_size = static_cast<std::uint32_t>(shstrtab.size()),
         .sh_link = 0,
         .sh_info = 0,
         .sh_addralign = 1,
         .sh_entsize = 0},
    };
    for (const Elf32_Shdr& s : sections)
        put(out, s);
    return out;
}

} // namespace elf
