// The decoding loop and the match path: one pass over the body straight into the output buffer,
// which is also the dictionary. lzma_decode_buffer is boot_main's entry; lzma_decode_body does the
// work for the board and for every host program alike.
#include "lzma/decoder.hpp"

#include "lzma/range_decoder.hpp"

namespace {

using namespace probs;

// A word at any address: the match copy moves output in words, wherever rep0 puts them. On MIPS
// the compiler makes the unaligned halves (lwl/lwr, swl/swr) straight from register to memory.
using unaligned_word [[gnu::aligned(1), gnu::may_alias]] = std::uint32_t;

// States 0-6 follow a literal, 7-11 a match, a rep or a short rep.
constexpr std::uint32_t first_state_after_match = 7;

LZMA_INLINE std::uint32_t state_after_literal(std::uint32_t state) {
    if (state < 4) return 0;
    return state < 10 ? state - 3 : state - 6;
}

// A literal after a match: the byte rep0 back (match) guides the walk through the matched groups
// (0x100 + symbol for a match bit of 0, 0x200 + symbol for 1) until a bit differs from it; offset
// then drops to 0 and the rest of the byte walks the plain tree. All three are byte offsets, as
// symbol is (see rc_node). In the selects shape each step reads the next node's probability for
// both outcomes, as rc_tree_step does.
template <bit_shape Shape>
LZMA_INLINE bool matched_literal_decode(range_decoder& rc, probability* table, std::uint32_t match,
                                        std::uint32_t& byte) {
    std::uint32_t match_byte = match * node_bytes;
    std::uint32_t offset = 0x100 * node_bytes;
    std::uint32_t symbol = node_bytes;
    std::uint32_t prob = rc_node(table, offset + ((match_byte << 1) & offset) + symbol);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        match_byte <<= 1;
        const std::uint32_t match_bit = match_byte & offset;
        probability& node = rc_node(table, offset + match_bit + symbol);
        if constexpr (Shape == bit_shape::arms) prob = node;
        if (!rc_bit<Shape>(rc, node, prob, [&](auto bit) {
                const std::uint32_t below = symbol << 1;
                const std::uint32_t offset_if_zero = offset & ~match_bit;
                const std::uint32_t offset_if_one = offset & match_bit;
                if constexpr (Shape == bit_shape::selects) {
                    if (i < 7) {
                        // The next node's probability, offset and symbol on one comparison.
                        const std::uint32_t next = match_byte << 1;
                        std::uint32_t next_symbol = below;
                        std::uint32_t next_offset = offset_if_zero;
                        std::uint32_t next_prob =
                            rc_node(table, offset_if_zero + (next & offset_if_zero) + below);
                        bit.pick_three(next_symbol, below + node_bytes, next_offset, offset_if_one,
                                       next_prob,
                                       rc_node(table, offset_if_one + (next & offset_if_one) +
                                                          below + node_bytes));
                        symbol = next_symbol;
                        offset = next_offset;
                        prob = next_prob;
                        return;
                    }
                }
                symbol = bit.pick(below, below + node_bytes);
                offset = bit.pick(offset_if_zero, offset_if_one);
            }))
            return false;
        // In the arms shape the walk leaves the matched groups once offset is 0 and ends the byte
        // with plain steps, each about five instructions shorter on the board. The selects shape
        // goes on with offset 0, as a branch on the first differing bit would be one that no
        // predictor can guess.
        if constexpr (Shape == bit_shape::arms)
            if (offset == 0) break;
    }
    if constexpr (Shape == bit_shape::arms) {
        while (symbol < 0x100 * node_bytes) {
            std::uint32_t own = 0; // an arms step reads its node's probability itself
            if (!rc_tree_step<bit_shape::arms>(rc, table, symbol, own, false)) return false;
        }
    }
    byte = symbol / node_bytes - 0x100;
    return true;
}

// The length value 0-271 (the match length less 2) from the length model at model. The low trees
// take most lengths and are unrolled; the mid and high trees share one rolled walk. Lengths take
// arms in both shapes: their bits lean one way often enough for a host's predictor, and taking
// them by selects measured slower there.
LZMA_INLINE bool len_decode(range_decoder& rc, probability* model, std::uint32_t pos_state,
                            std::uint32_t& value) {
    std::uint32_t bit;
    if (!rc_decode_bit(rc, model[len_choice], bit)) return false;
    if (bit == 0)
        return rc_bit_tree<bit_shape::arms>(rc, model + len_low + (pos_state << 3), 3, value);
    if (!rc_decode_bit(rc, model[len_choice2], bit)) return false;
    probability* tree = model + len_high;
    std::uint32_t n = 8, base = 16;
    if (bit == 0) {
        tree = model + len_mid + (pos_state << 3);
        n = 3;
        base = 8;
    }
    std::uint32_t v;
    if (!rc_bit_tree_rolled(rc, tree, n, v)) return false;
    value = base + v;
    return true;
}

// A new match's distance, from its position slot and the bits below the slot's two leading ones.
// Every addition fills bits that are still 0, so adding is setting. The slot and the four lowest
// bits take the pass's shape; the few SpecPos bits keep arms.
template <bit_shape Shape>
LZMA_INLINE bool distance_decode(range_decoder& rc, probability* p, std::uint32_t len_value,
                                 std::uint32_t& distance) {
    const std::uint32_t len_state = len_value < 4 ? len_value : 3;
    std::uint32_t slot;
    if (!rc_bit_tree<Shape>(rc, p + pos_slot + (len_state << 6), 6, slot)) return false;
    if (slot < 4) {
        distance = slot;
        return true;
    }
    const std::uint32_t n = (slot >> 1) - 1;
    std::uint32_t dist = (2 | (slot & 1)) << n;
    std::uint32_t low;
    if (slot < 14) {
        if (!rc_reverse_bit_tree_rolled(rc, p + spec_pos_tree(dist, slot), n, low)) return false;
        distance = dist + low;
        return true;
    }
    std::uint32_t middle;
    if (!rc_direct_bits(rc, n - 4, middle)) return false;
    dist += middle << 4;
    if (!rc_reverse_bit_tree<Shape>(rc, p + align, 4, low)) return false;
    distance = dist + low;
    return true;
}

// The pass, in either shape (see bit_shape).
template <bit_shape Shape> decode_result decode_pass(const decode_request& request) {
    // A size beyond the room would run the output over whatever follows it (on the board the
    // running loader itself), so it is refused before the first byte.
    if (request.size > request.room) return {decode_status::data_error, 0};

    probability* const p = request.probs;
    const std::uint32_t count = probability_count(request.lc, request.lp);
    for (std::uint32_t i = 0; i < count; ++i)
        p[i] = initial;

    range_decoder rc;
    if (!rc_init(rc, request.body, request.body_end)) return {decode_status::data_error, 0};

    std::uint8_t* const out = request.output;
    const std::uint32_t size = request.size;
    const std::uint32_t pos_mask = (1u << request.pb) - 1;
    const std::uint32_t literal_context_mask = (0x100u << request.lp) - 1;
    const std::uint32_t literal_shift = 8 - request.lc;

    std::uint32_t out_pos = 0;
    std::uint32_t state = 0;
    std::uint32_t rep0 = 1, rep1 = 1, rep2 = 1, rep3 = 1;
    std::uint32_t previous_byte = 0;

    while (out_pos < size) {
        const std::uint32_t pos_state = out_pos & pos_mask;
        std::uint32_t bit;
        if (!rc_decode_bit(rc, p[is_match + (state << 4) + pos_state], bit))
            return {decode_status::data_error, out_pos};

        if (bit == 0) {
            // The table number is the low lp bits of out_pos above the high lc bits of the
            // previous byte: both in one word, then one mask and one shift.
            const std::uint32_t context =
                (((out_pos << 8) + previous_byte) & literal_context_mask) >> literal_shift;
            probability* const table = p + literal + literal_table_size * context;
            std::uint32_t byte;
            if (state < first_state_after_match) {
                if (!rc_bit_tree<Shape>(rc, table, 8, byte))
                    return {decode_status::data_error, out_pos};
            } else {
                // rep0 is within the output here: states 7-11 come only after an accepted match.
                if (!matched_literal_decode<Shape>(rc, table, out[out_pos - rep0], byte))
                    return {decode_status::data_error, out_pos};
            }
            previous_byte = byte;
            out[out_pos++] = static_cast<std::uint8_t>(previous_byte);
            state = state_after_literal(state);
            continue;
        }

        // One length decoder serves both kinds: a new match moves the distances back and reads
        // its distance after the length, a rep brings its distance to the front first.
        if (!rc_decode_bit(rc, p[is_rep + state], bit)) return {decode_status::data_error, out_pos};
        const bool new_match = bit == 0;
        probability* length_model = p + len_coder;
        if (new_match) {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
        } else {
            length_model = p + rep_len_coder;
            if (!rc_decode_bit(rc, p[is_rep_g0 + state], bit))
                return {decode_status::data_error, out_pos};
            if (bit == 0) {
                if (!rc_decode_bit(rc, p[is_rep0_long + (state << 4) + pos_state], bit))
                    return {decode_status::data_error, out_pos};
                if (bit == 0) {
                    // Short rep. rep0 is at most out_pos once out_pos is 1 or more, so out_pos 0
                    // is its whole test.
                    if (out_pos == 0) return {decode_status::data_error, out_pos};
                    state = state < first_state_after_match ? 9 : 11;
                    previous_byte = out[out_pos - rep0];
                    out[out_pos++] = static_cast<std::uint8_t>(previous_byte);
                    continue;
                }
            } else {
                std::uint32_t chosen;
                if (!rc_decode_bit(rc, p[is_rep_g1 + state], bit))
                    return {decode_status::data_error, out_pos};
                if (bit == 0) {
                    chosen = rep1;
                } else {
                    if (!rc_decode_bit(rc, p[is_rep_g2 + state], bit))
                        return {decode_status::data_error, out_pos};
                    if (bit == 0) {
                        chosen = rep2;
                    } else {
                        chosen = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = chosen;
            }
        }

        std::uint32_t len_value;
        if (!len_decode(rc, length_model, pos_state, len_value))
            return {decode_status::data_error, out_pos};
        if (new_match) {
            std::uint32_t distance;
            if (!distance_decode<Shape>(rc, p, len_value, distance))
                return {decode_status::data_error, out_pos};
            rep0 = distance + 1;
            // The all-ones distance is the end marker: it would make rep0 wrap to 0.
            if (rep0 == 0) break;
            state = state < first_state_after_match ? 7 : 10;
        } else {
            state = state < first_state_after_match ? 8 : 11;
        }

        // A match may reach back to output byte 0, never before it.
        if (rep0 > out_pos) return {decode_status::data_error, out_pos};

        // The rest of a match that runs past size is dropped; the loop's test then ends decoding.
        std::uint32_t length = len_value + 2;
        const std::uint32_t left = size - out_pos;
        if (length > left) length = left;
        // Forward: with rep0 below the length the copy reads bytes that it has just written,
        // which repeats the last rep0 bytes. A word at a time reads only bytes written before
        // it when rep0 is 4 or more. The last word then ends where the match ends: it writes
        // again up to three bytes that the word before it wrote, each with the value it already
        // holds. Shorter matches and nearer distances go byte by byte.
        std::uint8_t* dst = out + out_pos;
        const std::uint8_t* src = dst - rep0;
        out_pos += length;
        if (rep0 >= 4 && length >= 4) {
            std::uint8_t* const last = dst + length - 4;
            while (dst < last) {
                *reinterpret_cast<unaligned_word*>(dst) =
                    *reinterpret_cast<const unaligned_word*>(src);
                src += 4;
                dst += 4;
            }
            *reinterpret_cast<unaligned_word*>(last) =
                *reinterpret_cast<const unaligned_word*>(last - rep0);
        } else {
            // length is 1 or more: out_pos was below size.
            do {
                *dst++ = *src++;
            } while (--length != 0);
        }
        previous_byte = out[out_pos - 1];
    }

    // A range below 2^24 would need one more byte before any further bit: with the body used up
    // the stream is short.
    if (rc.range < rc_top && rc.in == rc.in_end) return {decode_status::data_error, out_pos};
    return {decode_status::ok, out_pos};
}

} // namespace

decode_result lzma_decode_body(const decode_request& request) {
    return decode_pass<native_bit_shape>(request);
}

#if !defined(__mips__)
decode_result lzma_decode_body_shaped(const decode_request& request, bit_shape shape) {
    return shape == bit_shape::arms ? decode_pass<bit_shape::arms>(request)
                                    : decode_pass<bit_shape::selects>(request);
}
#endif

decode_status lzma_decode_buffer() {
    probability* const workspace = probability_workspace_base();
    lzma_probs = reinterpret_cast<std::uintptr_t>(workspace);
    return lzma_decode_body(
               request_from_header(reinterpret_cast<std::uint8_t*>(kernel_load_address), workspace,
                                   kernel_room))
        .status;
}
