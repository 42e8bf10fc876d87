// The loader's only door to the hardware: MMIO words, cache lines, the endless spin and the jump
// into the kernel. On the board each is an instruction or two; on the host the test double in
// platform/host stands in, so the same console, decoder and boot code runs in both worlds. The
// two compiler-level helpers, held_in_register and select_at_least, are here too, so that no
// other file holds asm.
#pragma once

#include <cstdint>

#include "platform/cpu.h"

#if defined(__mips__)

inline std::uint32_t mmio_read32(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);
}

inline void mmio_write32(std::uintptr_t address, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(address) = value;
}

// One cache operation on the line that holds address; op is Hit_Writeback_Inv_D or
// Hit_Invalidate_I.
template <unsigned op> inline void cache_line(std::uintptr_t address) {
    asm volatile("cache %0, 0(%1)" : : "i"(op), "r"(address) : "memory");
}

// A branch to itself: the board recognises it as a halt, and nothing ever leaves it.
[[noreturn]] inline void spin_forever() {
    asm volatile("1: b 1b\n\t nop" : : : "memory");
    __builtin_unreachable();
}

// The hand-over: sp back to its value at boot_main's entry (so nothing of the loader's frames is
// left), a0-a3 loaded with the four words, and a jump without link to entry.
[[noreturn]] inline void enter_kernel(std::uintptr_t entry, std::uintptr_t stack_pointer,
                                      std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                                      std::uint32_t a3) {
    register std::uint32_t r_a0 asm("a0") = a0;
    register std::uint32_t r_a1 asm("a1") = a1;
    register std::uint32_t r_a2 asm("a2") = a2;
    register std::uint32_t r_a3 asm("a3") = a3;
    asm volatile("move $sp, %0\n\t"
                 "jr %1\n\t"
                 " nop"
                 :
                 : "r"(stack_pointer), "r"(entry), "r"(r_a0), "r"(r_a1), "r"(r_a2), "r"(r_a3)
                 : "memory");
    __builtin_unreachable();
}

#else

// Host double, defined in platform/host/platform_double.cpp.
std::uint32_t mmio_read32(std::uintptr_t address);
void mmio_write32(std::uintptr_t address, std::uint32_t value);
void host_cache_line(unsigned op, std::uintptr_t address);
[[noreturn]] void spin_forever();
[[noreturn]] void enter_kernel(std::uintptr_t entry, std::uintptr_t stack_pointer, std::uint32_t a0,
                               std::uint32_t a1, std::uint32_t a2, std::uint32_t a3);

template <unsigned op> inline void cache_line(std::uintptr_t address) {
    host_cache_line(op, address);
}

#endif

// The value, passed through an empty asm so that the compiler no longer knows it: a constant it
// would otherwise rematerialise with a load-immediate at every use stays in one register. The
// asm emits no instruction, in either world.
[[gnu::always_inline]] inline std::uint32_t held_in_register(std::uint32_t value) {
    asm("" : "+r"(value));
    return value;
}

// flag == 0 ? if_zero : otherwise, as a conditional move: movz on MIPS, cmovz on x86-64. For a
// choice that no branch predictor can guess; GCC makes either a branch or a longer sequence of
// plain instructions of it otherwise.
[[gnu::always_inline]] inline std::uint32_t
select_if_zero(std::uint32_t flag, std::uint32_t if_zero, std::uint32_t otherwise) {
#if defined(__mips__)
    asm("movz %0, %1, %2" : "+r"(otherwise) : "r"(if_zero), "r"(flag));
#elif defined(__x86_64__)
    asm("testl %2, %2\n\t"
        "cmovz %1, %0"
        : "+r"(otherwise)
        : "r"(if_zero), "r"(flag)
        : "cc");
#else
    otherwise = flag == 0 ? if_zero : otherwise;
#endif
    return otherwise;
}

// a >= b ? if_so : otherwise, as a conditional move. GCC turns a plain choice like this back into
// a branch wherever it guesses the branch cheaper, and for a bit that no predictor can guess it
// guesses wrong: a mispredicted branch costs an x86-64 core about 15 cycles, the move one. Other
// machines get the plain choice.
[[gnu::always_inline]] inline std::uint32_t
select_at_least(std::uint32_t a, std::uint32_t b, std::uint32_t if_so, std::uint32_t otherwise) {
#if defined(__x86_64__)
    asm("cmpl %2, %1\n\t"
        "cmovae %3, %0"
        : "+r"(otherwise)
        : "r"(a), "r"(b), "r"(if_so)
        : "cc");
    return otherwise;
#else
    return a >= b ? if_so : otherwise;
#endif
}

// The same choice for three values on one comparison: each of first, second and third, which
// hold the values for otherwise, takes its if_so value when a >= b. One compare feeds all three
// moves, where three calls of select_at_least would compare three times.
[[gnu::always_inline]] inline void
select_three_at_least(std::uint32_t a, std::uint32_t b, std::uint32_t& first,
                      std::uint32_t first_if_so, std::uint32_t& second, std::uint32_t second_if_so,
                      std::uint32_t& third, std::uint32_t third_if_so) {
#if defined(__x86_64__)
    // Early clobbers: a move writes its output before the later moves read their inputs.
    asm("cmpl %4, %3\n\t"
        "cmovae %5, %0\n\t"
        "cmovae %6, %1\n\t"
        "cmovae %7, %2"
        : "+&r"(first), "+&r"(second), "+&r"(third)
        : "r"(a), "r"(b), "r"(first_if_so), "r"(second_if_so), "r"(third_if_so)
        : "cc");
#else
    if (a >= b) {
        first = first_if_so;
        second = second_if_so;
        third = third_if_so;
    }
#endif
}
