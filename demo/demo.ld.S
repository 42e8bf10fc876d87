/* The demo kernel's link map: one segment at the kernel's load address, entered at its first
 * byte; the image ends with the CRC-32 of all that precedes it, a value the build supplies
 * (sign_image.cmake links twice: first to measure, then with the CRC). Preprocessed with
 * platform/layout.h. */
#include "platform/layout.h"
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(demo_entry)

/* One loadable segment: the image alone, without the ELF headers in front of it. */
PHDRS
{
    image PT_LOAD;
}

SECTIONS
{
    . = LOAD_ADDRESS;
    .text : {
        demo_image_start = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
        demo_image_crc = .;
        LONG(demo_image_crc_value)
    } :image
    demo_image_end = .;

    /* Its stack lies past the image, in RAM that nobody loads. */
    demo_stack_top = ALIGN(demo_image_end, 16) + 0x1000;

    .forbidden : {
        *(.data .data.* .sdata .sdata.* .lit4 .lit8 .got .got.*)
        *(.bss .bss.* .sbss .sbss.* .scommon COMMON)
        *(.init_array* .fini_array* .ctors* .dtors* .eh_frame* .gcc_except_table*)
    }
    ASSERT(SIZEOF(.forbidden) == 0, "the demo kernel keeps no variables: locals only")
    ASSERT(demo_entry == LOAD_ADDRESS, "demo_entry must be the image's first word")
    ASSERT(demo_image_end - demo_image_crc == 4, "the CRC must be the image's last word")

    /DISCARD/ : {
        *(.MIPS.abiflags .MIPS.options .reginfo .pdr .mdebug.* .gnu.attributes .comment .note .note.*)
    }
}
