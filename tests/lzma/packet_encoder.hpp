// Test support: a range encoder over the decoder's own probability model that turns a list of
// packets into a body, encoding exactly the packets it is given, invalid ones included (a match
// reaching before the first byte, a short rep at the start, a distance of 0xFFFFFFFE...). Each
// edge case of the decoder is then one short row of packets. Used by the lzma tests and by the
// fuzzer's seed generator.
#pragma once

#include <cstdint>
#include <vector>

#include "lzma/probabilities.hpp"

// The encoding side of the range coder, carry propagation included. Tests that drive the range
// decoder's operations one by one use it directly.
class range_encoder {
  public:
    explicit range_encoder(std::vector<std::uint8_t>& out) : out_(out) {}

    void bit(probability& p, std::uint32_t bit) {
        const std::uint32_t bound = (range_ >> probs::bit_model_total_bits) * p;
        if (bit == 0) {
            range_ = bound;
            p += (probs::bit_model_total - p) >> probs::move_bits;
        } else {
            low_ += bound;
            range_ -= bound;
            p -= p >> probs::move_bits;
        }
        normalize();
    }

    void direct_bit(std::uint32_t bit) {
        range_ >>= 1;
        if (bit != 0) low_ += range_;
        normalize();
    }

    void flush() {
        for (int i = 0; i < 5; ++i)
            shift_low();
    }

    std::uint32_t last_range() const { return last_range_; }

  private:
    void normalize() {
        last_range_ = range_;
        while (range_ < (1u << 24)) {
            range_ <<= 8;
            shift_low();
        }
    }

    // A byte of low is final only once no carry can reach it any more; a run of 0xFF bytes waits
    // in cache_size until the carry (or its absence) is known.
    void shift_low() {
        if (static_cast<std::uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const auto carry = static_cast<std::uint8_t>(low_ >> 32);
            std::uint8_t byte = cache_;
            do {
                out_.push_back(static_cast<std::uint8_t>(byte + carry));
                byte = 0xFF;
            } while (--cache_size_ != 0);
            cache_ = static_cast<std::uint8_t>(low_ >> 24);
        }
        ++cache_size_;
        low_ = (low_ & 0x00FFFFFF) << 8;
    }

    std::vector<std::uint8_t>& out_;
    std::uint64_t low_ = 0;
    std::uint32_t range_ = 0xFFFFFFFF;
    std::uint32_t last_range_ = 0xFFFFFFFF;
    std::uint8_t cache_ = 0;
    std::uint64_t cache_size_ = 1;
};

enum class packet_kind { literal, match, rep, short_rep, end_marker };

struct packet {
    packet_kind kind;
    std::uint32_t value;  // literal: the byte; match: the distance (rep0 - 1); rep: 0-3
    std::uint32_t length; // match, rep and end marker: the match length, 2-273
};

inline packet literal(std::uint8_t byte) {
    return {packet_kind::literal, byte, 0};
}
inline packet match(std::uint32_t distance, std::uint32_t length) {
    return {packet_kind::match, distance, length};
}
inline packet rep(std::uint32_t k, std::uint32_t length) {
    return {packet_kind::rep, k, length};
}
inline packet short_rep() {
    return {packet_kind::short_rep, 0, 0};
}
inline packet end_marker(std::uint32_t length = 2) {
    return {packet_kind::end_marker, 0, length};
}

struct encoded_body {
    std::vector<std::uint8_t> body;
    // What a decoder produces from the packets, as far as they are valid (bytes that an invalid
    // match would read from before the start count as 0).
    std::vector<std::uint8_t> output;
    // How many body bytes the decoder takes: body.size(), or one less when the range fell below
    // 2^24 after the last bit (the decoder would take that byte only before a further bit).
    std::size_t bytes_taken;
    // The decoder's range after the last bit, before any normalisation.
    std::uint32_t final_range;
};

struct model_parameters {
    std::uint32_t lc = 3;
    std::uint32_t lp = 0;
    std::uint32_t pb = 2;
};

encoded_body encode_packets(const std::vector<packet>& packets, model_parameters parameters = {});

// A complete .lzma stream: the 13-byte header (properties, a 2 MiB dictionary, size) and the body.
std::vector<std::uint8_t> lzma_file(const std::vector<std::uint8_t>& body,
                                    model_parameters parameters, std::uint64_t size);
