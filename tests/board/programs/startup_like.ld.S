/* Link map of the start-up programs (startup_like.S): linked at the link base like the loader and
 * laid out like it after the image: reserve, zeroed area, stack, with the symbols the board's
 * start-up check reads (boot_main, stack_top, zeroed_area_start, zeroed_area_end). The board test
 * enters them at the load address with --place-at, as mkloader's ELF has the firmware do.
 * Preprocessed with platform/layout.h and platform/cpu.h. */
#include "platform/cpu.h"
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
        image_start = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        . = ALIGN(CACHE_LINE_SIZE);
        image_end = .;
    } :image
    zeroed_area_start = image_end + RESERVE_SIZE;
    zeroed_area_end = zeroed_area_start + ZEROED_AREA_SIZE;
    stack_top = zeroed_area_end + STACK_SIZE;
    ASSERT(program_start == LINK_BASE, "the program must start at its first byte")

    /DISCARD/ : {
        *(.MIPS.abiflags .MIPS.options .reginfo .pdr .mdebug.* .gnu.attributes .comment .note .note.*)
        *(.data .data.* .bss .bss.* .sdata .sbss)
    }
}
