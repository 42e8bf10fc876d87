/* Where everything lies: the fixed addresses and sizes of the loader's memory layout, shared by
 * startup.S, the link map and the C++ code. What moves with the image's size (the stream's end,
 * the zeroed area, the stack, the workspace) is placed by the link map from these numbers.
 *
 *   0x8000'1000  load address: the firmware puts the image here; later the kernel is unpacked
 *                here, at most KERNEL_ROOM bytes, so that it ends below the link base
 *   0x8200'0000  link base: code (startup first), message texts, carried stream  -> image end E
 *   E            reserve, 512 KiB: filled by the relocation copy, used by nobody
 *   E+0x80000    zeroed area: eight 32-bit variables, cleared by startup
 *   E+0x80020    stack, 8 KiB, growing down; sp starts 16 bytes below its top
 *   E+0x82020    probability workspace: 1846 + (768 << (lc + lp)) words
 *   0xBE00'0C00  UART transmit holding register (KSEG1), line status register at +0x14
 */
#ifndef START_LAYOUT_H
#define START_LAYOUT_H

#define LINK_BASE 0x82000000
#define LOAD_ADDRESS 0x80001000
#define KERNEL_LOAD_ADDRESS 0x80001000
#define KERNEL_ROOM 0x1FFF000 /* LINK_BASE - KERNEL_LOAD_ADDRESS: the largest kernel */

#define RESERVE_SIZE 0x80000
#define ZEROED_AREA_SIZE 32
#define STACK_SIZE 0x2000
#define STACK_TOP_GAP 16 /* sp starts this far below the stack's top */

#define UART_THR 0xBE000C00 /* transmit holding register, 16550 register 0 */
#define UART_LSR 0xBE000C14 /* line status register, 16550 register 5 */
#define LSR_TEMT 0x40       /* transmitter empty: holding and shift register both empty */

#endif
