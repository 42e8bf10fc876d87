/* Link map of the board tests' programs: one segment at the load address, entered at its first
 * byte, with image_start and image_end around it. Preprocessed with platform/layout.h. */
#include "platform/layout.h"
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(program_start)

/* One loadable segment: the image alone, without the ELF headers in front of it. */
PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    . = LOAD_ADDRESS;
    .text : {
        image_start = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        image_end = .;
    } :image
    ASSERT(program_start == LOAD_ADDRESS, "the program must start at its first byte")

    /DISCARD/ : {
        *(.MIPS.abiflags .MIPS.options .reginfo .pdr .mdebug.* .gnu.attributes .comment .note .note.*)
        *(.data .data.* .bss .bss.* .sdata .sbss)
    }
}
