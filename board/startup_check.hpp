// The check of the loader's start-up at the moment boot_main is entered: the stack pointer it hands
// over, the zeroed area, and RAM outside the relocation copy and the zeroed area just as the
// firmware left it. The machine (board/machine.cpp) calls it once, from a hook on boot_main.
#pragma once

#include <cstdint>

#include "board/board.hpp"
#include "board/firmware.hpp"
#include "board/memory_map.hpp"
#include "board/watches.hpp"

namespace board {

// Reports each fault found as a violation at pc, boot_main's address.
void check_startup(const board_config& config, const loaded_program& program, const ram_buffer& ram,
                   std::uint32_t sp, std::uint32_t pc, violation_log& violations);

} // namespace board
