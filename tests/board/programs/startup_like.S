/* A board test program shaped like the loader's start-up: it finds where it runs, copies itself
 * and the reserve after it to the link base when it runs elsewhere, makes the caches agree over
 * the copy, clears the zeroed area, sets sp 16 bytes below the stack's top and jumps to boot_main,
 * which spins. Each variant has one start-up fault for the board's check at boot_main's entry:
 * CLEAR_EVERY_OTHER (stores a zero in every other word of the zeroed area), NO_STACK_GAP (sp at
 * the stack's top), COPY_PAST_END (the copy runs 16 bytes into the stack). Linked by
 * startup_like.ld.S; built by the CMakeLists.txt beside it, run by board_test.cpp. */
#include "platform/asm.h"
#include "platform/cpu.h"
#include "platform/layout.h"

#define R_DST $t0
#define R_DISP $t1
#define R_SRC $t2
#define R_END $t3
#define R_WORD $t4

#if defined(CLEAR_EVERY_OTHER)
#define CLEAR_STEP 8
#else
#define CLEAR_STEP 4
#endif

    .section .text.entry, "ax", @progbits
    .set noreorder
    .set noat

LEAF(program_start)
    la      R_DST, located
    bal     located
     nop
located:
    subu    R_DISP, $ra, R_DST
    beq     R_DISP, $zero, clear        /* at the link base: nothing to move */
     nop

    li      R_DST, LINK_BASE
    addu    R_SRC, R_DST, R_DISP
#if defined(COPY_PAST_END)
    la      R_END, zeroed_area_end + 16
#else
    la      R_END, zeroed_area_start
#endif
1:  lw      R_WORD, 0(R_SRC)
    sw      R_WORD, 0(R_DST)
    addiu   R_DST, R_DST, 4
    bne     R_DST, R_END, 1b
     addiu  R_SRC, R_SRC, 4             /* delay slot: the source steps too */

    li      R_DST, LINK_BASE
    la      R_END, zeroed_area_start
2:  cache   Hit_Writeback_Inv_D, 0(R_DST)
    cache   Hit_Invalidate_I, 0(R_DST)
    addiu   R_DST, R_DST, CACHE_LINE_SIZE
    bne     R_DST, R_END, 2b
     nop
    sync

clear:
    la      R_DST, zeroed_area_start
    la      R_END, zeroed_area_end
3:  sw      $zero, 0(R_DST)
    addiu   R_DST, R_DST, CLEAR_STEP
    bne     R_DST, R_END, 3b
     nop

    la      $sp, stack_top
#if !defined(NO_STACK_GAP)
    addiu   $sp, $sp, -STACK_TOP_GAP
#endif
    la      $t0, boot_main
    jr      $t0
     nop
END(program_start)

LEAF(boot_main)
4:  b       4b
     nop
END(boot_main)
