// Reads and checks ELF files for the host side (see elf_reader.hpp); each refusal is one line.
#include "host/elf_reader.hpp"

#include <elf.h>

#include <bit>
#include <cstring>
#include <string_view>

namespace host {
namespace {

// The host is little-endian like the ELF, so the structs are read as they lie.
static_assert(std::endian::native == std::endian::little);

[[noreturn]] void refuse(const std::string& name, const std::string& what) {
    throw elf_error(name + ": " + what);
}

template <typename T> T read_at(const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool within(const std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

bool in_unmapped_segments(std::uint32_t address, std::uint32_t length) {
    std::uint64_t end = std::uint64_t{address} + length;
    return address >= 0x8000'0000u && end <= 0xC000'0000u &&
           (address < 0xA000'0000u) == (end <= 0xA000'0000u || length == 0);
}

const std::string executable_wanted =
    "; give the board an ELF32 little-endian MIPS executable (ET_EXEC)";

// The ELF header of a 32-bit little-endian file; wanted ends each refusal.
Elf32_Ehdr read_header(const std::vector<std::uint8_t>& bytes, const std::string& name,
                       const std::string& wanted) {
    if (bytes.size() < sizeof(Elf32_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0)
        refuse(name, "not an ELF file" + wanted);
    const auto header = read_at<Elf32_Ehdr>(bytes, 0);
    if (header.e_ident[EI_CLASS] != ELFCLASS32) refuse(name, "not a 32-bit ELF" + wanted);
    if (header.e_ident[EI_DATA] != ELFDATA2LSB) refuse(name, "not a little-endian ELF" + wanted);
    return header;
}

} // namespace

elf_image read_elf(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    const Elf32_Ehdr header = read_header(bytes, name, executable_wanted);
    if (header.e_machine != EM_MIPS) refuse(name, "not a MIPS ELF" + executable_wanted);
    if (header.e_type != ET_EXEC)
        refuse(name, "not an executable (e_type is not ET_EXEC)" + executable_wanted);
    if (header.e_phentsize != sizeof(Elf32_Phdr) ||
        !within(bytes, header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf32_Phdr)))
        refuse(name, "its program header table lies outside the file; the file is truncated or "
                     "damaged");

    elf_image image{header.e_entry, {}};
    for (unsigned i = 0; i < header.e_phnum; i++) {
        const auto ph = read_at<Elf32_Phdr>(bytes, header.e_phoff + i * sizeof(Elf32_Phdr));
        if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
        if (ph.p_filesz > ph.p_memsz || !within(bytes, ph.p_offset, ph.p_filesz))
            refuse(name, "loadable segment " + std::to_string(i) +
                             " lies outside the file; the file is truncated or damaged");
        if (!in_unmapped_segments(ph.p_vaddr, ph.p_memsz))
            refuse(name, "loadable segment " + std::to_string(i) +
                             " is not within KSEG0 or KSEG1; link it at 0x80000000-0x9FFFFFFF");
        elf_segment segment{ph.p_vaddr, ph.p_memsz, {}};
        segment.bytes.assign(bytes.begin() + ph.p_offset,
                             bytes.begin() + ph.p_offset + ph.p_filesz);
        image.segments.push_back(std::move(segment));
    }
    if (image.segments.empty()) refuse(name, "has no loadable segment (PT_LOAD); link it with one");
    return image;
}

std::map<std::string, std::uint32_t> read_elf_symbols(const std::vector<std::uint8_t>& bytes,
                                                      const std::string& name) {
    const Elf32_Ehdr header = read_header(bytes, name, "; give an ELF32 little-endian file");
    const std::string damaged = " lies outside the file; the file is truncated or damaged";
    if (header.e_shnum == 0) return {};
    if (header.e_shentsize != sizeof(Elf32_Shdr) ||
        !within(bytes, header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf32_Shdr)))
        refuse(name, "its section header table" + damaged);
    const auto section = [&](unsigned index) {
        return read_at<Elf32_Shdr>(bytes, header.e_shoff + index * sizeof(Elf32_Shdr));
    };

    std::map<std::string, std::uint32_t> symbols;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const Elf32_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_SYMTAB) continue;
        if (symtab.sh_entsize != sizeof(Elf32_Sym) || symtab.sh_link >= header.e_shnum ||
            !within(bytes, symtab.sh_offset, symtab.sh_size))
            refuse(name, "its symbol table" + damaged);
        const Elf32_Shdr strtab = section(symtab.sh_link);
        if (!within(bytes, strtab.sh_offset, strtab.sh_size))
            refuse(name, "its symbol names" + damaged);
        const std::string_view names(reinterpret_cast<const char*>(bytes.data()) + strtab.sh_offset,
                                     strtab.sh_size);
        for (std::uint32_t at = 0; at + sizeof(Elf32_Sym) <= symtab.sh_size;
             at += sizeof(Elf32_Sym)) {
            const auto symbol = read_at<Elf32_Sym>(bytes, symtab.sh_offset + at);
            if (symbol.st_name == 0) continue;
            if (symbol.st_name >= names.size()) refuse(name, "a symbol's name" + damaged);
            const std::string_view rest = names.substr(symbol.st_name);
            const std::size_t end = rest.find('\0');
            if (end == std::string_view::npos) refuse(name, "a symbol's name" + damaged);
            symbols.emplace(std::string(rest.substr(0, end)), symbol.st_value);
        }
        break;
    }
    return symbols;
}

} // namespace host
