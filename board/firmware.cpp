// The firmware stand-in: the ELF's segments into RAM, the regions the loader will execute, and the
// registers at entry.
#include "board/firmware.hpp"

#include <algorithm>

namespace board {

// Places and zero-fills each segment in turn, so a throw for a later one leaves the earlier ones
// already in RAM. The result points into image, which must outlive it.
loaded_program load_segments(const board_config& config, const host::elf_image& image,
                             ram_buffer& ram) {
    loaded_program program;
    // Moved as a whole with place_at.
    std::uint32_t displacement = config.place_at ? *config.place_at - image.segments[0].vaddr : 0;
    // Unsigned wrap-around makes a downward move work: vaddr 0x80100000 with place_at 0x80080000
    // gives 0xfff80000, and adding that wraps back to 0x80080000. The entry keeps the segment it
    // was linked in; only the recorded ranges become KSEG0.
    program.entry = image.entry + displacement;
    for (const host::elf_segment& segment : image.segments) {
        std::uint32_t address = segment.vaddr + displacement;
        if (!ram.holds(address, segment.memsz))
            throw board_error(config.elf_name + ": its segment at " + hex(address) + " (" +
                              std::to_string(segment.memsz) + " bytes) lies outside the board's " +
                              std::to_string(config.ram_mib) +
                              " MiB of RAM; give --ram more or --place-at another address");
        std::memcpy(ram.at(address), segment.bytes.data(), segment.bytes.size());
        std::memset(ram.at(address) + segment.bytes.size(), 0,
                    segment.memsz - segment.bytes.size());
        // The first segment serves as load_range until one holding the entry replaces it.
        // Subtracting address from the entry avoids a sum that could wrap.
        program.segments.push_back({kseg0_of(address), &segment});
        if (program.load_range.end == 0 ||
            (program.entry >= address && program.entry - address < segment.memsz))
            program.load_range = {kseg0_of(address), kseg0_of(address) + segment.memsz};
    }
    return program;
}

executed_regions regions_of(const board_config& config, const loaded_program& program,
                            std::size_t ram_size) {
    std::uint32_t ram_end = kseg0_base + static_cast<std::uint32_t>(ram_size);
    std::uint32_t image_size = program.load_range.end - program.load_range.begin;
    std::uint32_t link_base = kseg0_of(config.link_base);
    // The end is summed in 64 bits, so a link base near the top of the address space cannot wrap
    // below ram_end before the clamp.
    address_range copy{
        align_down(link_base),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(
            align_up(std::uint64_t{link_base} + image_size + reserve_size), ram_end))};
    // A link base beyond RAM would leave end below begin; it becomes an empty range instead.
    if (copy.begin >= ram_end) copy.end = copy.begin;
    std::uint32_t kernel_entry = kseg0_of(config.kernel_entry);
    address_range kernel{align_down(kernel_entry),
                         kernel_entry < link_base ? std::min(link_base, ram_end) : ram_end};
    if (kernel.begin >= ram_end) kernel.end = kernel.begin;
    // An entry below the link base needs no check, as its region already stops there. copy.end is
    // exclusive, so an entry exactly there passes.
    if (kernel_entry >= link_base && kernel.begin < copy.end)
        throw board_error("--kernel-entry " + hex(config.kernel_entry) +
                          " lies in the image's copy at the link base; give an address below "
                          "--link-base or past " +
                          hex(copy.end));
    return {copy, kernel};
}

void set_entry_registers(uc_engine* uc, const board_config& config) {
    // Register 0 is hardwired to zero, so the loop starts at 1.
    for (unsigned n = 1; n < 32; n++) {
        // The filler's added part repeats the register number in two bytes: register 29 adds
        // 0x1d1d. The stack pointer gets filler too, so the program must set its own.
        std::uint32_t value = (n >= 4 && n <= 7) ? config.args[n - 4] : gpr_filler + n * 0x0101;
        check_engine(uc_reg_write(uc, UC_MIPS_REG_0 + static_cast<int>(n), &value),
                     "set a register");
    }
    std::uint32_t status = config.status;
    check_engine(uc_reg_write(uc, UC_MIPS_REG_CP0_STATUS, &status), "set Status");
}

} // namespace board
