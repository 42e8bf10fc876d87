// The probability workspace: where each array of adaptive probabilities lies, by index from the
// workspace's first element. The decoder addresses every probability through these offsets; the
// tests' packet encoder uses the same ones, so both sides agree on the model by construction.
#pragma once

#include <cstdint>

// An 11-bit probability held in a full word, so that every access is one aligned load or store.
using probability = std::uint32_t;

namespace probs {

constexpr std::uint32_t bit_model_total_bits = 11;
constexpr std::uint32_t bit_model_total = 1u << bit_model_total_bits; // 2048: a certain outcome
constexpr std::uint32_t initial = bit_model_total / 2;
constexpr std::uint32_t move_bits = 5;

constexpr std::uint32_t states = 12;
constexpr std::uint32_t position_states_max = 16;

constexpr std::uint32_t is_match = 0;         // 12 states x 16 position states
constexpr std::uint32_t is_rep = 192;         // one per state
constexpr std::uint32_t is_rep_g0 = 204;      // one per state
constexpr std::uint32_t is_rep_g1 = 216;      // one per state
constexpr std::uint32_t is_rep_g2 = 228;      // one per state
constexpr std::uint32_t is_rep0_long = 240;   // 12 states x 16 position states
constexpr std::uint32_t pos_slot = 432;       // four 6-bit trees, one per length state
constexpr std::uint32_t spec_pos = 688;       // reverse trees of slots 4-13, nodes only
constexpr std::uint32_t align = 802;          // one 4-bit reverse tree
constexpr std::uint32_t len_coder = 818;      // length model of new matches
constexpr std::uint32_t rep_len_coder = 1332; // length model of reps
constexpr std::uint32_t literal = 1846;       // 768 per literal table

// Inside a length model.
constexpr std::uint32_t len_choice = 0;
constexpr std::uint32_t len_choice2 = 1;
constexpr std::uint32_t len_low = 2;   // 8 per position state
constexpr std::uint32_t len_mid = 130; // 8 per position state
constexpr std::uint32_t len_high = 258;
constexpr std::uint32_t len_model_size = 514;

constexpr std::uint32_t literal_table_size = 0x300;

// Element 0 of the SpecPos tree of slot s (4-13), whose distance starts at base (its leading bits):
// the trees hold nodes only, so each element 0 lies just below its first node.
constexpr std::uint32_t spec_pos_tree(std::uint32_t base, std::uint32_t slot) {
    return spec_pos - 1 + base - slot;
}

static_assert(is_rep0_long + states * position_states_max == pos_slot);
static_assert(pos_slot + 4 * 64 == spec_pos);
static_assert(spec_pos + 114 == align);
static_assert(align + 16 == len_coder);
static_assert(len_coder + len_model_size == rep_len_coder);
static_assert(rep_len_coder + len_model_size == literal);
static_assert(len_high + 256 == len_model_size);

} // namespace probs

// The workspace's length in probabilities for the literal parameters lc (0-8) and lp (0-4).
constexpr std::uint32_t probability_count(std::uint32_t lc, std::uint32_t lp) {
    return probs::literal + (probs::literal_table_size << (lc + lp));
}

static_assert(probability_count(0, 0) == 2614);
static_assert(probability_count(1, 2) == 7990);
static_assert(probability_count(8, 4) == 3147574);
