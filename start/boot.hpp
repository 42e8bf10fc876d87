// The boot sequence and its two helpers. startup.S jumps to boot_main; it relies on this
// signature: the firmware's a0-a3 arrive untouched as its four arguments.
#pragma once

#include <cstdint>

extern "C" [[noreturn]] void boot_main(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                                       std::uint32_t a3);

// "\nSystem halted!\n", then a branch to itself for good: the end of every failed boot.
[[noreturn]] void system_halt();

// Makes memory, data cache and instruction cache agree over [start, start + length): each 32-byte
// line that holds a byte of the range, in ascending order, is written back and invalidated in the
// data cache, then invalidated in the instruction cache. A length of 0 touches no line.
void cache_sync_range(std::uintptr_t start, std::uint32_t length);
