/* Link map of the board benchmark's program: one segment at the link base, entered there.
 * Preprocessed with platform/layout.h. */
#include "platform/layout.h"
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(program_start)

PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    . = LINK_BASE;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    } :image

    /DISCARD/ : {
        *(.MIPS.abiflags .MIPS.options .reginfo .pdr .mdebug.* .gnu.attributes .comment .note .note.*)
        *(.data .data.* .bss .bss.* .sdata .sbss .rodata .rodata.*)
    }
}
