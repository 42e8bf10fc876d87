/* Where everything lies: the fixed addresses and sizes of the loader's memory layout, shared by
 * startup.S, the link map, the C++ code and the host programs that check or emulate it. What moves
 * with the image's size (the stream's end, the zeroed area, the stack, the workspace) is placed by
 * the link map from these numbers.
 *
 *   0x8000'1000  load address: the firmware puts the image here; later the kernel is unpacked
 *                here, at most KERNEL_ROOM bytes, so that it ends below the link base
 *   0x8200'0000  link base: code (startup first), message texts, carried stream  -> image end E
 *   E            reserve, 512 KiB: filled by the relocation copy, used by nobody
 *   E+0x80000    zeroed area: eight 32-bit variables, cleared by startup
 *   E+0x80020    stack, 8 KiB, growing down; sp starts 16 bytes below its top
 *   E+0x82020    probability workspace: 1846 + (768 << (lc + lp)) words
 *   0xBE00'0C00  the UART's registers (KSEG1; console/uart.h)
 */
#ifndef PLATFORM_LAYOUT_H
#define PLATFORM_LAYOUT_H

#define LINK_BASE 0x82000000
#define LOAD_ADDRESS 0x80001000 /* the image, as loaded; later the kernel, as unpacked */
#define KERNEL_ROOM (LINK_BASE - LOAD_ADDRESS) /* the largest kernel: 0x1FFF000 bytes */

#define RESERVE_SIZE 0x80000
#define ZEROED_AREA_SIZE 32
#define STACK_SIZE 0x2000
#define STACK_TOP_GAP 16 /* sp starts this far below the stack's top */

#endif
