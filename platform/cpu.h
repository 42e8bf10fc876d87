/* The MIPS32r2 vocabulary of the whole project: coprocessor 0 registers, Status bits and cache
 * operations, as startup.S, the C++ code, the emulated board and the tests name them. Plain numeric
 * macros, so the assembler can include it too. */
#ifndef PLATFORM_CPU_H
#define PLATFORM_CPU_H

/* Coprocessor 0 register numbers (select 0 for all of them). */
#define CP0_COUNT 9
#define CP0_COMPARE 11
#define CP0_STATUS 12
#define CP0_CAUSE 13
#define CP0_WATCHLO 18
#define CP0_WATCHHI 19

/* Status register bits. */
#define ST0_IE 0x00000001    /* interrupt enable */
#define ST0_EXL 0x00000002   /* exception level */
#define ST0_ERL 0x00000004   /* error level */
#define ST0_KSU 0x00000018   /* mode: 0 is kernel mode */
#define ST0_IM_HW 0x0000FC00 /* interrupt mask IM7..IM2: the six hardware interrupts */
#define ST0_BEV 0x00400000   /* exception vectors in the boot ROM */
#define ST0_CU0 0x10000000   /* coprocessor 0 usable */

/* Cache operations by address, on 32-byte lines. */
#define Hit_Invalidate_I 0x10
#define Hit_Writeback_Inv_D 0x15
#define Hit_Writeback_D 0x19
#define CACHE_LINE_SIZE 32

#endif
