/* The UART's registers as the loader's console uses them: a 16550-compatible part whose registers
 * are 32-bit words 4 bytes apart, reached uncached through KSEG1. Plain numeric macros, so that
 * assembly (the board's test programs) and the emulated board's model share them with uart.cpp. */
#ifndef CONSOLE_UART_H
#define CONSOLE_UART_H

#define UART_BASE 0xBE000C00 /* KSEG1 view of physical 0x1E000C00 */

#define UART_THR 0x00 /* transmit holding register, 16550 register 0 */
#define UART_LSR 0x14 /* line status register, 16550 register 5 */

#define LSR_THRE 0x20 /* holding register empty: a new character may be stored */
#define LSR_TEMT 0x40 /* transmitter empty: holding and shift register both empty */

#endif
