/* The link map: lays the image out from the link base (startup first, then the rest of the code,
 * the text block and the carried stream) and places what follows it: reserve, zeroed area with
 * its eight variables in order, stack and probability workspace. Preprocessed with the layout and
 * CPU headers of platform/. */
#include "platform/cpu.h"
#include "platform/layout.h"

OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(startup)

SECTIONS
{
    . = LINK_BASE;

    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
    }
    code_end = .;

    /* The text block: the empty string as a whole zero word, then every text once, each on a
     * 4-byte boundary (the compiler aligns string literals to words; the linker merges copies). */
    .texts : ALIGN(4) {
        empty_string = .;
        LONG(0)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    }

    .carried_stream : {
        carried_stream_start = .;
        KEEP(*(.carried_stream))
        carried_stream_end = .;
    }
    image_end = .;

    /* Nothing may need loading or clearing beyond the image itself: no initialised or zeroed
     * variables outside the zeroed area below. */
    .forbidden : {
        *(.data .data.* .sdata .sdata.* .lit4 .lit8 .got .got.*)
        *(.bss .bss.* .sbss .sbss.* .scommon COMMON)
        *(.init_array* .fini_array* .ctors* .dtors* .eh_frame* .gcc_except_table*)
    }
    ASSERT(SIZEOF(.forbidden) == 0, "variables, constructors or unwind tables found outside the zeroed area")

    /* The copy ends here, on a cache line, so its last line is written back too. */
    zeroed_area_start = ALIGN(image_end + RESERVE_SIZE, CACHE_LINE_SIZE);
    stream_remaining    = zeroed_area_start + 0;
    stream_cursor       = zeroed_area_start + 4;
    lzma_lc             = zeroed_area_start + 8;
    lzma_lp             = zeroed_area_start + 12;
    lzma_pb             = zeroed_area_start + 16;
    lzma_probs          = zeroed_area_start + 20;
    kernel_size         = zeroed_area_start + 24;
    kernel_load_address = zeroed_area_start + 28;
    zeroed_area_end = zeroed_area_start + ZEROED_AREA_SIZE;

    stack_top = zeroed_area_end + STACK_SIZE;
    initial_stack_pointer = stack_top - STACK_TOP_GAP;
    probability_workspace = stack_top;

    ASSERT(startup == LINK_BASE, "startup must be the image's first word")
    ASSERT(initial_stack_pointer % 8 == 0, "the stack pointer must stay 8-byte aligned")
    /* The decoder fills the workspace while boot_main's frames live on the stack below its top: a
     * workspace reaching under the top would overwrite them. */
    ASSERT(probability_workspace >= stack_top, "the probability workspace must start at or above the stack's top")
    ASSERT(zeroed_area_start - LINK_BASE <= LINK_BASE - LOAD_ADDRESS, "the relocation copy would overlap itself")

    /DISCARD/ : {
        *(.MIPS.abiflags .MIPS.options .reginfo .pdr .mdebug.* .gnu.attributes .comment .note .note.*)
    }
}
