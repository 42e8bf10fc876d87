// The range decoder: the arithmetic-coding state of one decoding pass and the operations that
// take bits out of it. Included by lzma/decoder.cpp only (and by the tests, which drive the
// operations one by one). Every operation is forced inline, so that range, code and the input
// bounds stay in registers for the whole pass instead of going through memory around each bit.
//
// An operation that needs a body byte when the input is used up returns false; the caller stops
// decoding at once. Nothing else can fail here.
#pragma once

#include <cstdint>

#include "lzma/decoder.hpp"
#include "lzma/probabilities.hpp"
#include "platform/hw.hpp"

#define LZMA_INLINE [[gnu::always_inline]] inline

struct range_decoder {
    std::uint32_t range;
    std::uint32_t code;
    const std::uint8_t* in;     // next body byte
    const std::uint8_t* in_end; // first address after the body
    // A certain outcome, 2048, held as state: set up as a value the compiler cannot see through
    // (rc_init), it stays in a register instead of being loaded afresh before every 0 bit.
    std::uint32_t total = probs::bit_model_total;
    // Range's top byte, the one that normalisation tests, likewise held.
    std::uint32_t top_byte = 0xFF00'0000;
};

constexpr std::uint32_t rc_top = 1u << 24;

// A constant that the pass holds as state. MIPS builds one with a load-immediate at every use, so
// there it goes through held_in_register and stays in one register; x86-64 takes it as an
// immediate operand, and a register spent on it would push the loop's state onto the stack.
LZMA_INLINE std::uint32_t rc_constant(std::uint32_t value) {
#if defined(__mips__)
    return held_in_register(value);
#else
    return value;
#endif
}

// Five bytes start the coder: the first is shifted out of the 32-bit code again, so its value
// never matters, but it must be there.
LZMA_INLINE bool rc_init(range_decoder& rc, const std::uint8_t* begin, const std::uint8_t* end) {
    rc.range = 0xFFFFFFFF;
    rc.code = 0;
    rc.in = begin;
    rc.in_end = end;
    rc.total = rc_constant(probs::bit_model_total);
    rc.top_byte = rc_constant(0xFF00'0000);
    for (int i = 0; i < 5; ++i) {
        if (rc.in == rc.in_end) return false;
        rc.code = (rc.code << 8) | *rc.in++;
    }
    return true;
}

// One byte is always enough: a bit never takes range from 2^24 or more below 2^16. The test is on
// range's top byte through a mask held in a register: one AND and a branch on MIPS with no
// constant to load, a single TEST on the host without the copy that a shift would need.
LZMA_INLINE bool rc_normalize(range_decoder& rc) {
    if ((rc.range & rc.top_byte) == 0) {
        if (rc.in == rc.in_end) [[unlikely]]
            return false;
        rc.range <<= 8;
        rc.code = (rc.code << 8) | *rc.in++;
    }
    return true;
}

// What a bit decides, as a pick between two values. In the arms shape each arm holds its outcome
// as a constant, so a pick costs nothing; in the selects shape the outcome is the comparison
// itself, and each pick is one conditional move.
struct outcome_zero {
    static constexpr std::uint32_t pick(std::uint32_t if_zero, std::uint32_t) { return if_zero; }
};
struct outcome_one {
    static constexpr std::uint32_t pick(std::uint32_t, std::uint32_t if_one) { return if_one; }
};
struct outcome_compared {
    std::uint32_t code, bound; // a code at or above the bound is a 1
    std::uint32_t pick(std::uint32_t if_zero, std::uint32_t if_one) const {
        return select_at_least(code, bound, if_one, if_zero);
    }
    // Three picks on one comparison: each of a, b and c holds its value for 0 and takes the one
    // given after it on a 1.
    void pick_three(std::uint32_t& a, std::uint32_t a_if_one, std::uint32_t& b,
                    std::uint32_t b_if_one, std::uint32_t& c, std::uint32_t c_if_one) const {
        select_three_at_least(code, bound, a, a_if_one, b, b_if_one, c, c_if_one);
    }
};

// One adaptive bit against p, whose value prob the caller has already read: step(outcome) makes
// the caller's own picks. A code equal to the bound is a 1. The bound cannot overflow: range >> 11
// is below 2^21 and a probability below 2^11. In the arms shape the step runs inside the arm of
// the bit it stands for, so that what a caller does with the bit shares that arm's branch rather
// than testing the bit again.
template <bit_shape Shape, typename Step>
LZMA_INLINE bool rc_bit(range_decoder& rc, probability& p, std::uint32_t prob, Step step) {
    if (!rc_normalize(rc)) return false;
    const std::uint32_t bound = (rc.range >> probs::bit_model_total_bits) * prob;
    if constexpr (Shape == bit_shape::arms) {
        if (rc.code < bound) {
            rc.range = bound;
            p = prob + ((rc.total - prob) >> probs::move_bits);
            step(outcome_zero{});
        } else {
            rc.range -= bound;
            rc.code -= bound;
            p = prob - (prob >> probs::move_bits);
            step(outcome_one{});
        }
    } else {
        const outcome_compared bit{rc.code, bound};
        std::uint32_t range = bound;
        std::uint32_t code = rc.code;
        std::uint32_t updated = prob + ((rc.total - prob) >> probs::move_bits);
        bit.pick_three(range, rc.range - bound, code, rc.code - bound, updated,
                       prob - (prob >> probs::move_bits));
        rc.range = range;
        rc.code = code;
        p = updated;
        step(bit);
    }
    return true;
}

// The same bit, its probability read from p here.
template <bit_shape Shape, typename Step>
LZMA_INLINE bool rc_bit(range_decoder& rc, probability& p, Step step) {
    return rc_bit<Shape>(rc, p, p, step);
}

// A bit as a value, for the bits that steer the pass (literal or match, rep or not, which length
// tree): the pass branches on them in either shape, so they take arms.
LZMA_INLINE bool rc_decode_bit(range_decoder& rc, probability& p, std::uint32_t& bit) {
    return rc_bit<bit_shape::arms>(rc, p, [&](auto outcome) { bit = outcome.pick(0, 1); });
}

// Walks through a tree keep the node as its byte offset from the tree's element 0 (4m for node
// m): its probability is then one addition away, and the step below it one shift.
constexpr std::uint32_t node_bytes = sizeof(probability);

LZMA_INLINE probability& rc_node(probability* tree, std::uint32_t node) {
    return *reinterpret_cast<probability*>(reinterpret_cast<std::uint8_t*>(tree) + node);
}

// A caller's step that makes no picks of its own.
struct no_picks {
    template <typename Outcome> void operator()(Outcome) const {}
};

// One bit against the node at byte offset node of tree, and the step below it: node m becomes
// 2m + the bit. In the arms shape the step reads its node's probability itself. In the selects
// shape prob holds it already, and with read_child the step reads both children's before the bit
// is known and picks one: the read is then off the path from one bit to the next. also(outcome)
// makes the caller's own picks, as rc_bit's step does.
template <bit_shape Shape, typename Also = no_picks>
LZMA_INLINE bool rc_tree_step(range_decoder& rc, probability* tree, std::uint32_t& node,
                              std::uint32_t& prob, bool read_child, Also also = {}) {
    probability& p = rc_node(tree, node);
    if constexpr (Shape == bit_shape::arms) prob = p;
    return rc_bit<Shape>(rc, p, prob, [&](auto bit) {
        const std::uint32_t below = node << 1;
        node = bit.pick(below, below + node_bytes);
        if (Shape == bit_shape::selects && read_child)
            prob = bit.pick(rc_node(tree, below), rc_node(tree, below + node_bytes));
        also(bit);
    });
}

// n bits, most significant first, against nodes 1 to 2^n - 1 of the tree whose element 0 is tree.
// Unrolled wherever n is known; rc_bit_tree_rolled keeps one loop where code size matters more.
template <bit_shape Shape>
LZMA_INLINE bool rc_bit_tree(range_decoder& rc, probability* tree, std::uint32_t n,
                             std::uint32_t& value) {
    std::uint32_t node = node_bytes;
    std::uint32_t prob = rc_node(tree, node);
#pragma GCC unroll 8
    for (std::uint32_t i = 0; i < n; ++i)
        if (!rc_tree_step<Shape>(rc, tree, node, prob, i + 1 < n)) return false;
    value = node / node_bytes - (1u << n);
    return true;
}

// The same walk as one loop, ended by the node itself rather than a counter; each step reads its
// own node's probability.
LZMA_INLINE bool rc_bit_tree_rolled(range_decoder& rc, probability* tree, std::uint32_t n,
                                    std::uint32_t& value) {
    const std::uint32_t end = node_bytes << n;
    std::uint32_t node = node_bytes;
#pragma GCC unroll 1
    do {
        std::uint32_t prob = rc_node(tree, node);
        if (!rc_tree_step<bit_shape::arms>(rc, tree, node, prob, false)) return false;
    } while (node < end);
    value = node / node_bytes - (1u << n);
    return true;
}

// n bits, least significant first, over the same walk of nodes as rc_bit_tree: the bits of the
// node number below its leading 1, in reverse order. Each 1 sets its bit of the value in its own
// arm. Unrolled wherever n is known.
template <bit_shape Shape>
LZMA_INLINE bool rc_reverse_bit_tree(range_decoder& rc, probability* tree, std::uint32_t n,
                                     std::uint32_t& value) {
    std::uint32_t node = node_bytes;
    std::uint32_t prob = rc_node(tree, node);
    std::uint32_t result = 0;
#pragma GCC unroll 8
    for (std::uint32_t k = 0; k < n; ++k)
        if (!rc_tree_step<Shape>(rc, tree, node, prob, k + 1 < n,
                                 [&](auto bit) { result = bit.pick(result, result | 1u << k); }))
            return false;
    value = result;
    return true;
}

// The same as one loop, for an n known only at run time; the bit that a 1 sets moves up a place
// each step.
LZMA_INLINE bool rc_reverse_bit_tree_rolled(range_decoder& rc, probability* tree, std::uint32_t n,
                                            std::uint32_t& value) {
    std::uint32_t node = node_bytes;
    std::uint32_t result = 0;
    const std::uint32_t end = 1u << n;
#pragma GCC unroll 1
    for (std::uint32_t place = 1; place < end; place <<= 1) {
        std::uint32_t prob = rc_node(tree, node);
        if (!rc_tree_step<bit_shape::arms>(rc, tree, node, prob, false, [&](auto bit) {
                result = bit.pick(result, result | place);
            }))
            return false;
    }
    value = result;
    return true;
}

// n bits at one half each, most significant first; nothing adapts. Each step keeps "code below
// range" (a 0) behind a leading 1, and the value is those bits inverted. Direct bits are as good
// as random, so no branch depends on them: a conditional move takes the half off code. n is at
// most 31; a distance takes at most 26.
LZMA_INLINE bool rc_direct_bits(range_decoder& rc, std::uint32_t n, std::uint32_t& value) {
    // The leading 1 starts at bit 31 - n, so that it reaches bit 31 with the last bit: the loop's
    // test is then on the sign alone.
    std::uint32_t zeros = 1u << (31 - n);
    if (n != 0) {
        // The loop normalises at its bottom, for the next bit, so that its one branch back is
        // the normalisation's own test.
        if (!rc_normalize(rc)) return false;
        for (;;) {
            rc.range >>= 1;
            const std::uint32_t zero = rc.code < rc.range ? 1 : 0;
            rc.code = select_if_zero(zero, rc.code - rc.range, rc.code);
            zeros = (zeros << 1) | zero;
            if (static_cast<std::int32_t>(zeros) < 0) break;
            if ((rc.range & rc.top_byte) != 0) [[likely]]
                continue;
            if (!rc_normalize(rc)) return false;
        }
    }
    value = ~zeros & ((1u << n) - 1);
    return true;
}
