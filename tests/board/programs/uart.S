/* A board test program: sends characters to the UART, each with the polls before and after it,
 * then spins. BYTE_STORE sends the second character with a byte store; NO_WAIT stores it without
 * waiting for the transmitter first. Built by the CMakeLists.txt beside it, run by
 * board_test.cpp. */
#include "platform/asm.h"
#include "console/uart.h"

#define R_UART $t0
#define R_STATUS $t1
#define R_CHAR $t2

    .section .text.entry, "ax", @progbits
    .set noreorder
    .set noat

/* Wait until LSR says the transmitter is empty. */
.macro wait_until_transmitter_empty
1:  lw      R_STATUS, UART_LSR(R_UART)
    andi    R_STATUS, R_STATUS, LSR_TEMT
    beq     R_STATUS, $zero, 1b
     nop
.endm

LEAF(program_start)
    li      R_UART, UART_BASE
    wait_until_transmitter_empty
    li      R_CHAR, 'o'
    sw      R_CHAR, UART_THR(R_UART)
    wait_until_transmitter_empty
#if !defined(NO_WAIT)
    wait_until_transmitter_empty
#endif
    li      R_CHAR, 'k'
    .org    0x60
#if defined(BYTE_STORE)
    sb      R_CHAR, UART_THR(R_UART)    /* at 0x80001060: not a word access */
#elif defined(NO_WAIT)
    sw      R_CHAR, UART_THR(R_UART)
    sw      R_CHAR, UART_THR(R_UART)    /* at 0x80001064: the first k is still being sent */
#else
    sw      R_CHAR, UART_THR(R_UART)
#endif
    wait_until_transmitter_empty
    .org    0xa0
spin:
    b       spin                        /* at 0x800010a0 */
     nop
END(program_start)
