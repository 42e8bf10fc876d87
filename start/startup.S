/* startup: the image's entry, where the firmware jumps. It runs before any stack or variable
 * exists, in registers only, and wherever the firmware placed the image: it sets coprocessor 0
 * up, moves the image to its link base when it runs elsewhere, clears the zeroed area, sets the
 * stack and jumps to boot_main at its link address. a0-a3 pass through untouched: boot_main
 * receives the firmware's four words as its arguments. */
#include "platform/asm.h"
#include "platform/cpu.h"
#include "platform/layout.h"

#define R_DST $t0   /* copy destination, then the line and word addresses */
#define R_DISP $t1  /* run address minus link address; then the word being copied */
#define R_SRC $t2   /* copy source */
#define R_END $t3   /* end of the copy and of the cache maintenance */

    .section .text.entry, "ax", @progbits
    .set noreorder
    .set noat

LEAF(startup)
    /* Coprocessor 0 into a known state: no watchpoints, no pending software interrupts. */
    mtc0    $zero, $CP0_WATCHLO
    mtc0    $zero, $CP0_WATCHHI
    mtc0    $zero, $CP0_CAUSE

    /* Kernel mode, interrupts off, coprocessor 0 usable; every other Status bit as the firmware
     * left it. OR-ing bits 0-4 in and then flipping them clears them without a mask register. */
    mfc0    $t0, $CP0_STATUS
    li      $t1, ST0_CU0 | ST0_KSU | ST0_ERL | ST0_EXL | ST0_IE
    or      $t0, $t0, $t1
    xori    $t0, $t0, ST0_KSU | ST0_ERL | ST0_EXL | ST0_IE
    mtc0    $t0, $CP0_STATUS
    ehb                                 /* the new Status holds before the next CP0 write */

    mtc0    $zero, $CP0_COUNT            /* no timer: Count and Compare stay as written */
    mtc0    $zero, $CP0_COMPARE
    ehb

    /* Where are we? bal leaves the run address of its target in ra; the difference to the
     * target's link address is how far the firmware placed us from the link base. */
    la      R_DST, located
    bal     located
     nop
located:
    subu    R_DISP, $ra, R_DST
    beq     R_DISP, $zero, clear_zeroed_area /* at the link base already: nothing to move */
     nop

    /* Copy the image and the reserve after it, word by word, to the link base. The source and
     * destination never overlap: the link base lies further from the load address than the copy
     * is long. */
    li      R_DST, LINK_BASE
    addu    R_SRC, R_DST, R_DISP        /* our own first word, where the firmware put it */
    la      R_END, zeroed_area_start
1:  lw      R_DISP, 0(R_SRC)
    sw      R_DISP, 0(R_DST)
    addi    R_DST, R_DST, 4
    slt     $at, R_DST, R_END
    bne     $at, $zero, 1b
     addi   R_SRC, R_SRC, 4             /* delay slot: the source steps on every pass */

    /* The copy sits in the data cache. Each line is written back to memory before its stale
     * instruction-cache copy is dropped, or boot_main could fetch old bytes at the link base. */
    li      R_DST, LINK_BASE & ~(CACHE_LINE_SIZE - 1)
    ins     R_END, $zero, 0, 5           /* zeroed area's start, aligned down to its line */
    beq     R_DST, R_END, 3f
     nop
2:  cache   Hit_Writeback_Inv_D, 0(R_DST)
    cache   Hit_Invalidate_I, 0(R_DST)
    addi    R_DST, R_DST, CACHE_LINE_SIZE
    bne     R_DST, R_END, 2b
     nop
3:  sync                                /* the write-backs have reached memory */

clear_zeroed_area:
    la      R_DST, zeroed_area_start
    la      R_END, zeroed_area_end
    beq     R_DST, R_END, 5f
     nop
4:  sw      $zero, 0(R_DST)
    addi    R_DST, R_DST, 4
    bne     R_DST, R_END, 4b
     nop
5:
    /* The 16 bytes above the first frame stay unused. */
    la      $sp, stack_top
    addiu   $sp, $sp, -STACK_TOP_GAP

    /* Leave for the link base: boot_main is reached by its absolute address. */
    la      $t0, boot_main
    jr      $t0
     nop
END(startup)
