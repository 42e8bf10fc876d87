/* A board test program: a few instructions, then at 0x80001020 one that the processor cannot
 * carry out: a load from an address where nothing is mapped (UNMAPPED_LOAD), an add that
 * overflows (OVERFLOW), a break (BREAK) or a jump to 0x80001032, off a word (MISALIGNED_JUMP).
 * Built by the CMakeLists.txt beside it. */
#include "platform/asm.h"

    .section .text.entry, "ax", @progbits
    .set noreorder
    .set noat

LEAF(program_start)
    li      $t0, 0x7fffffff
    li      $t1, 0xbf000000             /* KSEG1 view of physical 0x1f000000: no device there */
    addiu   $t2, $zero, 1
    addiu   $t2, $t2, 1
    .org    0x20
#if defined(UNMAPPED_LOAD)
    lw      $t3, 0($t1)
#elif defined(OVERFLOW)
    addi    $t3, $t0, 1
#elif defined(MISALIGNED_JUMP)
    li      $t3, 0x80001032
    jr      $t3
     nop
#else
    break
#endif
    addiu   $t2, $t2, 1
1:  b       1b
     nop
END(program_start)
