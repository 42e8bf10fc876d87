// The start-up check at boot_main's entry, and the layout it needs from the linked image's
// symbols.
#include "board/startup_check.hpp"

#include "platform/layout.h"

namespace board {
namespace {

// Judges memory and the stack pointer at the entry to boot_main against what the linked image and
// the loaded segments predict. startup_layout_of takes the expected addresses from the symbols
// beforehand; check_startup then compares, using word_left to rebuild what each RAM word held
// before the program ran. Ranges are half-open, so an empty one contains no address. Findings go
// to the violation log and do not stop the check, whereas a bad layout throws.
bool inside(const address_range& range, std::uint32_t address) {
    return address >= range.begin && address < range.end;
}

// The word that the firmware left at a KSEG0 address (a multiple of 4): the loaded segments'
// bytes over the fill, byte by byte where a segment's edge cuts the word.
std::uint32_t word_left(const loaded_program& program, const std::optional<std::uint32_t>& fill,
                        std::uint32_t address) {
    const std::uint32_t filled = ram_fill_word(fill, physical_of(address));
    for (const loaded_segment& loaded : program.segments) {
        const host::elf_segment& segment = *loaded.segment;
        if (address + 4 <= loaded.address || address >= loaded.address + segment.memsz) continue;
        std::uint32_t word = 0;
        for (std::uint32_t k = 0; k < 4; k++) {
            // Bytes are little-endian, with k = 0 lowest. With fill 0xAABBCCDD and a segment that
            // starts at address + 2 with bytes 11 22, the word is 0x2211CCDD.
            std::uint8_t byte = static_cast<std::uint8_t>(filled >> (8 * k));
            const std::uint32_t at = address + k;
            if (at >= loaded.address && at - loaded.address < segment.memsz) {
                const std::uint32_t offset = at - loaded.address;
                // Past the file's bytes but within memsz, a segment is zero, not fill.
                byte = offset < segment.bytes.size() ? segment.bytes[offset] : 0;
            }
            word |= std::uint32_t{byte} << (8 * k);
        }
        return word;
    }
    return filled;
}

} // namespace

startup_layout startup_layout_of(const std::map<std::string, std::uint32_t>& symbols,
                                 const std::string& name) {
    const auto symbol = [&](const char* wanted) {
        const auto it = symbols.find(wanted);
        if (it == symbols.end())
            throw board_error(name + " has no symbol " + wanted +
                              "; give --symbols the linked image (mkloader's loader.linked)");
        return it->second;
    };
    startup_layout layout{symbol("boot_main"),
                          symbol("stack_top"),
                          {symbol("zeroed_area_start"), symbol("zeroed_area_end")}};
    const address_range& zeroed = layout.zeroed_area;
    // An empty area passes. Both ends must be multiples of 4 because check_startup steps through
    // the area in words.
    if (zeroed.end < zeroed.begin || zeroed.begin % 4 != 0 || zeroed.end % 4 != 0)
        throw board_error(name + ": its zeroed area " + hex(zeroed.begin) + "-" + hex(zeroed.end) +
                          " is not a whole number of words");
    return layout;
}

void check_startup(const board_config& config, const loaded_program& program, const ram_buffer& ram,
                   std::uint32_t sp, std::uint32_t pc, violation_log& violations) {
    // config.startup must be set; it is dereferenced without a test.
    const startup_layout& layout = *config.startup;
    if (sp != layout.stack_top - STACK_TOP_GAP)
        violations.report(violation_kind::boot_main_stack_pointer, sp, pc);

    // The symbols are converted to KSEG0, the form in which RAM is addressed and compared below.
    const address_range zeroed{kseg0_of(layout.zeroed_area.begin),
                               kseg0_of(layout.zeroed_area.end)};
    for (std::uint32_t address = zeroed.begin; address < zeroed.end; address += 4)
        if (ram.holds(address, 4) && ram.word(address) != 0)
            violations.report(violation_kind::zeroed_area_not_zero, address, pc);

    // startup copies only when it runs away from the link base.
    const std::uint32_t link_base = kseg0_of(config.link_base);
    const address_range copy = program.load_range.begin != link_base
                                   ? address_range{link_base, zeroed.begin}
                                   : address_range{};
    bool in_changed_run = false;
    for (std::uint64_t physical = 0; physical < ram.size(); physical += 4) {
        const std::uint32_t address = kseg0_of(static_cast<std::uint32_t>(physical));
        if (inside(copy, address) || inside(zeroed, address)) {
            // Ends the current run, so changes beyond the skipped area are reported afresh.
            in_changed_run = false;
            continue;
        }
        const bool changed = ram.word(address) != word_left(program, config.ram_fill, address);
        // One report per run of changed words: changes at 0x80000100 and 0x80000104 give a single
        // violation, at 0x80000100.
        if (changed && !in_changed_run)
            violations.report(violation_kind::startup_stray_write, address, pc);
        in_changed_run = changed;
    }
}

} // namespace board
