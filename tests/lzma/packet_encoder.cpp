// The packet encoder: a carry-propagating range encoder and the packet coding of the LZMA model,
// written from the decoder's model alone (the probability layout it shares, the state rules, the
// length and distance coding), so that a fault in the decoder shows as a mismatch, not as a copy.
#include "tests/lzma/packet_encoder.hpp"

#include <cstdlib>

#include "lzma/stream.hpp"

namespace {

using namespace probs;

// Mirrors the state a decoder would hold: adapted probabilities, packet state, last four distances
// and the output so far. Packets must be encoded in order, then finish() called once. The body is
// held by reference and must outlive the coder.
class packet_coder {
  public:
    packet_coder(model_parameters parameters, std::vector<std::uint8_t>& body)
        : lc_(parameters.lc), lp_(parameters.lp), pb_(parameters.pb),
          probs_(probability_count(parameters.lc, parameters.lp), initial), rc_(body) {}

    void encode(const packet& packet) {
        const std::uint32_t pos = static_cast<std::uint32_t>(output.size());
        const std::uint32_t pos_state = pos & ((1u << pb_) - 1);
        const bool after_match = state_ >= 7;
        if (packet.kind == packet_kind::literal) {
            rc_.bit(probs_[is_match + state_ * 16 + pos_state], 0);
            encode_literal(static_cast<std::uint8_t>(packet.value));
            // States 7 and up mean that the last packet was not a literal. Literals lead back to 0
            // in steps, for example 10, 4, 1, 0. The update follows encode_literal, which still
            // needs the old state.
            state_ = state_ < 4 ? 0 : (state_ < 10 ? state_ - 3 : state_ - 6);
            return;
        }
        rc_.bit(probs_[is_match + state_ * 16 + pos_state], 1);
        switch (packet.kind) {
        case packet_kind::match:
        case packet_kind::end_marker: {
            const std::uint32_t distance =
                packet.kind == packet_kind::end_marker ? 0xFFFFFFFF : packet.value;
            rc_.bit(probs_[is_rep + state_], 0);
            encode_length(len_coder, packet.length, pos_state);
            encode_distance(distance, packet.length);
            reps_[3] = reps_[2];
            reps_[2] = reps_[1];
            reps_[1] = reps_[0];
            // Distances are stored plus one. For the end marker the sum wraps to 0, and the return
            // below leaves the output and state untouched.
            reps_[0] = distance + 1;
            if (packet.kind == packet_kind::end_marker) return;
            state_ = after_match ? 10 : 7;
            copy(packet.length);
            return;
        }
        case packet_kind::short_rep:
            rc_.bit(probs_[is_rep + state_], 1);
            rc_.bit(probs_[is_rep_g0 + state_], 0);
            rc_.bit(probs_[is_rep0_long + state_ * 16 + pos_state], 0);
            state_ = after_match ? 11 : 9;
            copy(1);
            return;
        case packet_kind::rep: {
            const std::uint32_t k = packet.value;
            rc_.bit(probs_[is_rep + state_], 1);
            // The choice of k is a prefix code: 0 is sent as 0, 1 as 10, 2 as 110 and 3 as 111.
            // Only k = 0 needs the further bit that tells it from a short rep.
            rc_.bit(probs_[is_rep_g0 + state_], k == 0 ? 0 : 1);
            if (k == 0) {
                rc_.bit(probs_[is_rep0_long + state_ * 16 + pos_state], 1);
            } else {
                rc_.bit(probs_[is_rep_g1 + state_], k == 1 ? 0 : 1);
                if (k != 1) rc_.bit(probs_[is_rep_g2 + state_], k == 2 ? 0 : 1);
                const std::uint32_t chosen = reps_[k];
                // Moves the chosen distance to the front and keeps the order of the others: 30,
                // 20, 10, 1 with k = 2 becomes 10, 30, 20, 1. This must precede copy(), which
                // reads reps_[0].
                for (std::uint32_t i = k; i > 0; --i)
                    reps_[i] = reps_[i - 1];
                reps_[0] = chosen;
            }
            state_ = after_match ? 11 : 8;
            encode_length(rep_len_coder, packet.length, pos_state);
            copy(packet.length);
            return;
        }
        // Handled before the switch; listed so that every kind has a case.
        case packet_kind::literal:
            break;
        }
    }

    void finish(encoded_body& result) {
        result.final_range = rc_.last_range();
        rc_.flush();
    }

    std::vector<std::uint8_t> output;

  private:
    // The byte rep back from the end of the output; 0 where that lies before the first byte.
    std::uint8_t byte_back(std::uint32_t rep) const {
        return rep == 0 || rep > output.size() ? 0 : output[output.size() - rep];
    }

    // Goes byte by byte because source and destination may overlap: with "AB" and a distance of 2,
    // a length of 3 appends "ABA".
    void copy(std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i)
            output.push_back(byte_back(reps_[0]));
    }

    void encode_literal(std::uint8_t byte) {
        const std::uint32_t pos = static_cast<std::uint32_t>(output.size());
        const std::uint32_t previous = output.empty() ? 0 : output.back();
        // Low position bits sit above the top lc bits of the previous byte. With lc 1, lp 2,
        // position 5 and previous byte 0xC3 the index is (1 << 1) + 1 = 3.
        const std::uint32_t table_index =
            ((pos & ((1u << lp_) - 1)) << lc_) + (previous >> (8 - lc_));
        probability* table = &probs_[probs::literal + literal_table_size * table_index];
        const std::uint32_t match_byte = byte_back(reps_[0]);
        bool matched = state_ >= 7;
        std::uint32_t symbol = 1;
        for (int i = 7; i >= 0; --i) {
            const std::uint32_t bit = (byte >> i) & 1;
            if (matched) {
                const std::uint32_t match_bit = (match_byte >> i) & 1;
                // While the bits agree with the byte at rep0, the group is picked by that byte's
                // bit: elements from 0x100 for 0, from 0x200 for 1. After the first difference the
                // plain group serves for the rest.
                rc_.bit(table[0x100 + 0x100 * match_bit + symbol], bit);
                matched = bit == match_bit;
            } else {
                rc_.bit(table[symbol], bit);
            }
            symbol = symbol * 2 + bit;
        }
        output.push_back(byte);
    }

    // Highest bit first; m starts at 1 and gathers the bits sent. The value 5 in 3 bits uses t[1],
    // t[3] and t[6].
    void tree(probability* t, std::uint32_t bits, std::uint32_t value) {
        std::uint32_t m = 1;
        for (int i = static_cast<int>(bits) - 1; i >= 0; --i) {
            const std::uint32_t bit = (value >> i) & 1;
            rc_.bit(t[m], bit);
            m = m * 2 + bit;
        }
    }

    // Lowest bit first: the value 6 in 3 bits sends 0, 1, 1 through t[1], t[2] and t[5].
    void reverse_tree(probability* t, std::uint32_t bits, std::uint32_t value) {
        std::uint32_t m = 1;
        for (std::uint32_t i = 0; i < bits; ++i) {
            const std::uint32_t bit = (value >> i) & 1;
            rc_.bit(t[m], bit);
            m = m * 2 + bit;
        }
    }

    // Lengths 2-9 and 10-17 use trees chosen by pos_state, while 18-273 share one. A length
    // outside 2-273 has no code, so it ends the process, for an end marker too.
    void encode_length(std::uint32_t model, std::uint32_t length, std::uint32_t pos_state) {
        if (length < 2 || length > 273) std::abort();
        const std::uint32_t value = length - 2;
        probability* m = &probs_[model];
        if (value < 8) {
            rc_.bit(m[len_choice], 0);
            tree(m + len_low + 8 * pos_state, 3, value);
        } else if (value < 16) {
            rc_.bit(m[len_choice], 1);
            rc_.bit(m[len_choice2], 0);
            tree(m + len_mid + 8 * pos_state, 3, value - 8);
        } else {
            rc_.bit(m[len_choice], 1);
            rc_.bit(m[len_choice2], 1);
            tree(m + len_high, 8, value - 16);
        }
    }

    void encode_distance(std::uint32_t distance, std::uint32_t length) {
        // Lengths 2, 3 and 4 each have their own slot tree; 5 and up share the fourth.
        const std::uint32_t len_state = length - 2 < 4 ? length - 2 : 3;
        std::uint32_t slot = distance;
        if (distance >= 4) {
            const std::uint32_t top = 31 - static_cast<std::uint32_t>(__builtin_clz(distance));
            // The slot holds the top bit's position and the bit below it. Distance 100 has top 6
            // and next bit 1, so slot 13; below, bits is 5, base 96 and rest 4.
            slot = 2 * top + ((distance >> (top - 1)) & 1);
        }
        tree(&probs_[pos_slot + 64 * len_state], 6, slot);
        if (slot < 4) return;
        const std::uint32_t bits = (slot >> 1) - 1;
        const std::uint32_t base = (2 | (slot & 1)) << bits;
        const std::uint32_t rest = distance - base;
        if (slot < 14) {
            reverse_tree(&probs_[spec_pos_tree(base, slot)], bits, rest);
            return;
        }
        // All but the low four bits of rest go out unmodelled, highest first. Distance 200 has
        // slot 15 and rest 8: two direct bits of 0, then 8 through the align tree.
        for (int i = static_cast<int>(bits) - 5; i >= 0; --i)
            rc_.direct_bit((rest >> (i + 4)) & 1);
        reverse_tree(&probs_[align], 4, rest & 15);
    }

    std::uint32_t lc_, lp_, pb_;
    std::vector<probability> probs_;
    range_encoder rc_;
    std::uint32_t state_ = 0;
    // Starting at 1, a rep before any match repeats the last byte.
    std::uint32_t reps_[4] = {1, 1, 1, 1};
};

} // namespace

encoded_body encode_packets(const std::vector<packet>& packets, model_parameters parameters) {
    encoded_body result;
    packet_coder coder(parameters, result.body);
    for (const packet& p : packets)
        coder.encode(p);
    // Must run before bytes_taken is worked out, as the flush adds the final bytes to result.body.
    coder.finish(result);
    result.output = coder.output;
    result.bytes_taken = result.body.size() - (result.final_range < (1u << 24) ? 1 : 0);
    return result;
}

// The size is written as given, without comparing it to the body, so tests can declare a wrong
// one.
std::vector<std::uint8_t> lzma_file(const std::vector<std::uint8_t>& body,
                                    model_parameters parameters, std::uint64_t size) {
    std::vector<std::uint8_t> stream(stream_header_size);
    // For lc 1, lp 2, pb 2 this is (2 * 5 + 2) * 9 + 1 = 109.
    stream[0] = static_cast<std::uint8_t>((parameters.pb * 5 + parameters.lp) * 9 + parameters.lc);
    set_stream_dictionary_size(stream.data(), 1u << 21);
    set_stream_unpacked_size(stream.data(), size);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}
