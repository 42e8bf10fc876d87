/* The board benchmark's program: a stand-in for the loader's decode, placed at the link base. For
 * each of a0 output bytes it decodes 8 bits the way a range decoder does (a probability loaded,
 * multiplied, compared, updated and stored back in a workspace; the range renormalised from an
 * input stream) and stores the byte at the kernel's address. Then it writes a spin as the kernel's
 * first words, makes the caches agree over the output and enters it. Built by
 * bench/board/CMakeLists.txt, run by board_bench.cpp. */
#include "platform/asm.h"
#include "platform/cpu.h"
#include "platform/layout.h"

#define KERNEL LOAD_ADDRESS
#define WORKSPACE 0x82600000
#define STREAM 0x82100000

#define R_OUT $t0
#define R_END $t1
#define R_PROBS $t2
#define R_RANGE $t3
#define R_CODE $t4
#define R_SYM $t5
#define R_SLOT $t6
#define R_PROB $t7
#define R_BOUND $t8
#define R_IN $t9
#define R_TMP $v0

    .section .text.entry, "ax", @progbits
    .set noreorder
    .set noat

LEAF(program_start)
    li      R_OUT, KERNEL
    addu    R_END, R_OUT, $a0
    li      R_PROBS, WORKSPACE
    li      R_IN, STREAM
    li      R_RANGE, 0xffffffff
    li      R_CODE, 0x12345678
next_byte:
    li      R_SYM, 1
next_bit:
    sll     R_SLOT, R_SYM, 2
    addu    R_SLOT, R_SLOT, R_PROBS
    lw      R_PROB, 0(R_SLOT)
    andi    R_PROB, R_PROB, 0x7ff       /* an 11-bit probability */
    srl     R_BOUND, R_RANGE, 11
    mul     R_BOUND, R_BOUND, R_PROB
    sltu    $at, R_CODE, R_BOUND
    beq     $at, $zero, 1f
     sll    R_SYM, R_SYM, 1
    move    R_RANGE, R_BOUND            /* a 0: the probability grows */
    li      R_TMP, 2048
    subu    R_TMP, R_TMP, R_PROB
    srl     R_TMP, R_TMP, 5
    addu    R_PROB, R_PROB, R_TMP
    b       2f
     sw     R_PROB, 0(R_SLOT)
1:  subu    R_RANGE, R_RANGE, R_BOUND   /* a 1: the probability shrinks */
    subu    R_CODE, R_CODE, R_BOUND
    srl     R_TMP, R_PROB, 5
    subu    R_PROB, R_PROB, R_TMP
    sw      R_PROB, 0(R_SLOT)
    ori     R_SYM, R_SYM, 1
2:  lui     $at, 0x100
    sltu    $at, R_RANGE, $at
    beq     $at, $zero, 3f
     nop
    sll     R_RANGE, R_RANGE, 8         /* renormalise: one more byte of the stream */
    lbu     R_TMP, 0(R_IN)
    sll     R_CODE, R_CODE, 8
    or      R_CODE, R_CODE, R_TMP
    addiu   R_IN, R_IN, 1
3:  sltiu   $at, R_SYM, 0x100
    bne     $at, $zero, next_bit
     nop
    sb      R_SYM, 0(R_OUT)
    addiu   R_OUT, R_OUT, 1
    bne     R_OUT, R_END, next_byte
     nop

    li      R_OUT, KERNEL
    li      R_TMP, 0x1000ffff           /* the kernel: b . */
    sw      R_TMP, 0(R_OUT)
    sw      $zero, 4(R_OUT)
    addiu   R_END, R_END, CACHE_LINE_SIZE - 1
    ins     R_END, $zero, 0, 5
4:  cache   Hit_Writeback_Inv_D, 0(R_OUT)
    cache   Hit_Invalidate_I, 0(R_OUT)
    addiu   R_OUT, R_OUT, CACHE_LINE_SIZE
    bne     R_OUT, R_END, 4b
     nop
    li      R_OUT, KERNEL
    jr      R_OUT
     nop
END(program_start)
