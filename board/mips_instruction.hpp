// The few MIPS32 instruction encodings the board looks for in code about to run: the cache
// operations, sync, writes to coprocessor 0, branches to themselves and the loads and stores that
// reach a device. Used by the machine (board/machine.cpp) when it scans a new translation block.
#pragma once

#include <cstdint>

namespace board {

constexpr std::uint32_t field_opcode(std::uint32_t word) {
    return word >> 26;
}
constexpr std::uint32_t field_rs(std::uint32_t word) {
    return (word >> 21) & 31;
}
constexpr std::uint32_t field_rt(std::uint32_t word) {
    return (word >> 16) & 31;
}
constexpr std::uint32_t field_rd(std::uint32_t word) {
    return (word >> 11) & 31;
}
constexpr std::int32_t field_simm16(std::uint32_t word) {
    return static_cast<std::int16_t>(word & 0xFFFF);
}

enum class special_kind { none, cache, sync, mtc0, spin };

// CACHE op, offset(base): opcode 0x2F; the op sits in the rt field.
constexpr bool is_cache(std::uint32_t word) {
    return field_opcode(word) == 0x2F;
}
constexpr std::uint32_t cache_op(std::uint32_t word) {
    return field_rt(word);
}

// SYNC stype: SPECIAL with function 0x0F and only the stype field set.
constexpr bool is_sync(std::uint32_t word) {
    return (word & 0xFFFFF83F) == 0x0000000F;
}

// MTC0 rt, rd, sel: COP0 with MT in the rs field; bits 10..3 are zero.
constexpr bool is_mtc0(std::uint32_t word) {
    return (word & 0xFFE007F8) == 0x40800000;
}
constexpr std::uint32_t mtc0_sel(std::uint32_t word) {
    return word & 7;
}

// An unconditional branch or jump whose target is itself: the program stays there for good,
// whatever its delay slot does. beq r, r, . (b . is beq $0, $0), bgez $0, . and bgezal $0, .
// (bal .), and j to its own address.
constexpr bool is_spin(std::uint32_t word, std::uint32_t address) {
    if ((word & 0xFC00FFFF) == 0x1000FFFF && field_rs(word) == field_rt(word)) return true;
    if (word == 0x0401FFFF || word == 0x0411FFFF) return true;
    return field_opcode(word) == 0x02 && (word & 0x03FFFFFF) == ((address >> 2) & 0x03FFFFFF) &&
           ((address + 4) & 0xF0000000) == (address & 0xF0000000);
}

// WAIT: the processor sleeps until an interrupt.
constexpr bool is_wait(std::uint32_t word) {
    return (word & 0xFE00'003F) == 0x4200'0020;
}

// jr or jalr: a jump to the address in rs.
constexpr bool is_jump_register(std::uint32_t word) {
    return field_opcode(word) == 0x00 && (word & 0x3E) == 0x08;
}

// A branch or jump: the next word is its delay slot.
constexpr bool is_branch(std::uint32_t word) {
    std::uint32_t opcode = field_opcode(word);
    if (opcode == 0x00) return (word & 0x3E) == 0x08; // jr, jalr
    if (opcode == 0x01)
        return ((word >> 16) & 0x0C) == 0; // bltz, bgez, bltzal, bgezal and likely forms
    if (opcode == 0x11 || opcode == 0x12) return field_rs(word) == 0x08; // bc1, bc2
    return (opcode >= 0x02 && opcode <= 0x07) || (opcode >= 0x14 && opcode <= 0x17);
}

constexpr special_kind classify(std::uint32_t word, std::uint32_t address) {
    if (is_cache(word)) return special_kind::cache;
    if (is_sync(word)) return special_kind::sync;
    if (is_mtc0(word)) return special_kind::mtc0;
    if (is_spin(word, address)) return special_kind::spin;
    return special_kind::none;
}

// A load or store: its direction and width. lwl/lwr/swl/swr reach 1 to 4 bytes of one word.
struct memory_access {
    bool valid;
    bool store;
    unsigned width;
    bool partial_word;
};

constexpr memory_access decode_memory_access(std::uint32_t word) {
    switch (field_opcode(word)) {
    case 0x20:
    case 0x24:
        return {true, false, 1, false}; // lb, lbu
    case 0x21:
    case 0x25:
        return {true, false, 2, false}; // lh, lhu
    case 0x23:
    case 0x30:
        return {true, false, 4, false}; // lw, ll
    case 0x22:
    case 0x26:
        return {true, false, 4, true}; // lwl, lwr
    case 0x28:
        return {true, true, 1, false}; // sb
    case 0x29:
        return {true, true, 2, false}; // sh
    case 0x2B:
    case 0x38:
        return {true, true, 4, false}; // sw, sc
    case 0x2A:
    case 0x2E:
        return {true, true, 4, true}; // swl, swr
    default:
        return {false, false, 0, false};
    }
}

} // namespace board
