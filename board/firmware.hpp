// The firmware stand-in: what the MT7621's boot firmware does before it jumps to an executable. It
// loads each PT_LOAD segment at its address (or the whole image at --place-at), sets a0-a3 and a
// firmware-like Status, and gives the entry; it also works out which regions the loader will copy
// itself to and unpack the kernel into. Used by the machine (board/machine.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "board/board.hpp"
#include "board/engine.hpp"
#include "board/memory_map.hpp"
#include "host/elf_reader.hpp"

namespace board {

// One segment as loaded: its bytes from address (KSEG0) on, then zeros up to its memory size.
struct loaded_segment {
    std::uint32_t address;
    const host::elf_segment* segment; // in the elf_image given to load_segments()
};

struct loaded_program {
    std::uint32_t entry = 0;
    address_range load_range{}; // KSEG0: the segment that holds the entry
    std::vector<loaded_segment> segments;
};

// Every segment into RAM, the rest of its memory size zero: the only bytes of RAM that loading
// changes. Throws board_error for a segment that
// does not fit.
loaded_program load_segments(const board_config& config, const host::elf_image& image,
                             ram_buffer& ram);

// The regions executed later, line-aligned KSEG0 within RAM: the image's copy with the reserve
// after it, as the loader lays it out, and the kernel's room below the link base. Throws
// board_error for a kernel entry inside the copy.
struct executed_regions {
    address_range copy;
    address_range kernel;
};
executed_regions regions_of(const board_config& config, const loaded_program& program,
                            std::size_t ram_size);

// The registers as the firmware leaves them: a0-a3 from config.args, every other general register
// a recognisable filler (gpr_filler), Status from config.status.
void set_entry_registers(uc_engine* uc, const board_config& config);

} // namespace board
