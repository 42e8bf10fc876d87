/* Assembler helpers for startup.S and the other assembly programs: LEAF/END give every routine a
 * type and a .size. */
#ifndef PLATFORM_ASM_H
#define PLATFORM_ASM_H

#define LEAF(name)                                                                                 \
    .globl name;                                                                                   \
    .type name, @function;                                                                         \
    .ent name;                                                                                     \
    name:

#define END(name)                                                                                  \
    .end name;                                                                                     \
    .size name, .- name

#endif
