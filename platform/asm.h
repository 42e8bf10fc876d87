/* Assembler helpers for startup.S: LEAF/END give every routine a type and a .size. */
#ifndef START_ASM_H
#define START_ASM_H

#define LEAF(name)          \
    .globl name;            \
    .type name, @function;  \
    .ent name;              \
name:

#define END(name)           \
    .end name;              \
    .size name, .- name

#endif
