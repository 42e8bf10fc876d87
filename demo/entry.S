/* The demo kernel's first instruction, where the loader (or the board) enters it: it keeps the
 * stack pointer it was given, to show it, moves to a stack of its own and calls demo_main with
 * a0-a3 untouched and that stack pointer as the fifth argument. */
#include "platform/asm.h"

    .section .text.entry, "ax", @progbits
    .set noreorder

LEAF(demo_entry)
    move    $t0, $sp                    /* the stack pointer we were entered with */
    la      $sp, demo_stack_top         /* ours: what we were given may point anywhere */
    addiu   $sp, $sp, -24               /* o32: four argument slots, then the fifth argument */
    sw      $t0, 16($sp)
    la      $t9, demo_main              /* demo_main never returns */
    jr      $t9
     nop
END(demo_entry)
