/* A board test program: copies itself to the link base, makes the caches agree over the copy line
 * by line and jumps into the copy, which spins (or, with HANDOVER, writes a two-word kernel at the
 * load address, makes the caches agree over it and enters it). One line can be mishandled, to show
 * each of the cache model's violations: MISSING_I (no Hit_Invalidate_I), MISSING_D (no
 * Hit_Writeback_Inv_D), I_BEFORE_D (the two in the wrong order); KERNEL_UNSYNCED leaves the
 * kernel's line as stored; KERNEL_FAULTS makes the kernel a break instead of a spin. Built by the CMakeLists.txt beside it, run by board_test.cpp. */
#include "platform/asm.h"
#include "platform/cpu.h"
#include "platform/layout.h"

#define COPY_BASE LINK_BASE
#define BAD_LINE 2            /* the line of the copy that a faulty variant mishandles */
#define KERNEL_ENTRY LOAD_ADDRESS
#define KERNEL_SP 0x80F00000

#define R_SRC $t0
#define R_END $t1
#define R_DST $t2
#define R_WORD $t3
#define R_LINE $t4
#define R_INDEX $t5
#define R_BAD $t6

    .section .text.entry, "ax", @progbits
    .set noreorder
    .set noat

LEAF(program_start)
    la      R_SRC, image_start
    la      R_END, image_end
    li      R_DST, COPY_BASE
1:  lw      R_WORD, 0(R_SRC)
    sw      R_WORD, 0(R_DST)
    addiu   R_SRC, R_SRC, 4
    bne     R_SRC, R_END, 1b
     addiu  R_DST, R_DST, 4             /* delay slot: the destination steps too */

    /* Every line of the copy: written back, then dropped from the instruction cache. */
    li      R_LINE, COPY_BASE
    addiu   R_DST, R_DST, CACHE_LINE_SIZE - 1
    ins     R_DST, $zero, 0, 5          /* end of the copy, rounded up to a line */
    move    R_INDEX, $zero
    li      R_BAD, BAD_LINE
2:
#if defined(I_BEFORE_D)
    bne     R_INDEX, R_BAD, 3f
     nop
    cache   Hit_Invalidate_I, 0(R_LINE)
    cache   Hit_Writeback_Inv_D, 0(R_LINE)
    b       4f
     nop
#elif defined(MISSING_I)
    bne     R_INDEX, R_BAD, 3f
     nop
    cache   Hit_Writeback_Inv_D, 0(R_LINE)
    b       4f
     nop
#elif defined(MISSING_D)
    bne     R_INDEX, R_BAD, 3f
     nop
    cache   Hit_Invalidate_I, 0(R_LINE)
    b       4f
     nop
#endif
3:  cache   Hit_Writeback_Inv_D, 0(R_LINE)
    cache   Hit_Invalidate_I, 0(R_LINE)
4:  addiu   R_LINE, R_LINE, CACHE_LINE_SIZE
    bne     R_LINE, R_DST, 2b
     addiu  R_INDEX, R_INDEX, 1
    sync                                /* the write-backs have reached memory */

    la      R_SRC, in_copy
    la      R_END, image_start
    subu    R_SRC, R_SRC, R_END
    li      R_DST, COPY_BASE
    addu    R_SRC, R_SRC, R_DST
    jr      R_SRC                       /* into the copy, at the same place in it */
     nop

    .org    0x100
in_copy:                                /* at 0x82000100 in the copy */
#if defined(HANDOVER)
    /* The kernel: b . and its delay slot (or break), stored over the program's own first words. */
    li      R_DST, KERNEL_ENTRY
#if defined(KERNEL_FAULTS)
    li      R_WORD, 0x0000000d
#else
    li      R_WORD, 0x1000ffff
#endif
    sw      R_WORD, 0(R_DST)
    sw      $zero, 4(R_DST)
#if !defined(KERNEL_UNSYNCED)
    cache   Hit_Writeback_Inv_D, 0(R_DST)
    cache   Hit_Invalidate_I, 0(R_DST)
#endif
    li      $sp, KERNEL_SP
    jr      R_DST
     nop
#else
5:  b       5b
     nop
#endif
END(program_start)
