// The range decoder's operations one by one: the worked values, the exact thresholds, the input
// bound, the saturation of a probability, and which tree nodes the walks touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lzma/range_decoder.hpp"
#include "tests/lzma/packet_encoder.hpp"

namespace {

// The result points into the vector's storage without owning it, so the vector must outlive the
// decoder. An empty vector gives equal start and end pointers, so the first need for a byte fails.
range_decoder at(std::uint32_t range, std::uint32_t code, const std::vector<std::uint8_t>& in) {
    return {range, code, in.data(), in.data() + in.size()};
}

TEST(RangeDecoder, FirstAdaptiveBit) {
    struct row {
        std::uint32_t code, bit, range, code_after, p_after;
    };
    const std::vector<std::uint8_t> none;
    for (const row r : {row{0x12345678, 0, 0x7FFFFC00, 0x12345678, 1056},
                        row{0x80000000, 1, 0x800003FF, 0x400, 992},
                        // The threshold: equal to the bound is a 1, one below it a 0.
                        row{0x7FFFFC00, 1, 0x800003FF, 0, 992},
                        row{0x7FFFFBFF, 0, 0x7FFFFC00, 0x7FFFFBFF, 1056}}) {
        for (const bit_shape shape : {bit_shape::arms, bit_shape::selects}) {
            range_decoder rc = at(0xFFFFFFFF, r.code, none);
            probability p = 1024;
            std::uint32_t bit = 7;
            const auto take = [&](auto outcome) { bit = outcome.pick(0, 1); };
            ASSERT_TRUE(shape == bit_shape::arms ? rc_bit<bit_shape::arms>(rc, p, take)
                                                 : rc_bit<bit_shape::selects>(rc, p, take));
            EXPECT_EQ(bit, r.bit);
            EXPECT_EQ(rc.range, r.range);
            EXPECT_EQ(rc.code, r.code_after);
            EXPECT_EQ(p, r.p_after);
        }
    }
}

TEST(RangeDecoder, NormalizeTakesAByteOnlyBelow2ToThe24) {
    const std::vector<std::uint8_t> in = {0x9A};
    range_decoder rc = at(0x00ABCDEF, 0x00123456, in);
    ASSERT_TRUE(rc_normalize(rc));
    EXPECT_EQ(rc.range, 0xABCDEF00u);
    EXPECT_EQ(rc.code, 0x1234569Au);
    EXPECT_EQ(rc.in, in.data() + 1);

    rc = at(0x01000000, 5, in);
    ASSERT_TRUE(rc_normalize(rc));
    EXPECT_EQ(rc.range, 0x01000000u);
    EXPECT_EQ(rc.in, in.data());

    rc = at(0x00FFFFFF, 5, in);
    ASSERT_TRUE(rc_normalize(rc));
    EXPECT_EQ(rc.in, in.data() + 1);
    // The same need with the input used up fails, and reads nothing.
    const std::vector<std::uint8_t> none;
    rc = at(0x00FFFFFF, 5, none);
    EXPECT_FALSE(rc_normalize(rc));
}

TEST(RangeDecoder, InitNeedsFiveBytesAndIgnoresTheFirst) {
    const std::vector<std::uint8_t> body = {0xEE, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (std::size_t n = 0; n < 5; ++n) {
        range_decoder rc;
        EXPECT_FALSE(rc_init(rc, body.data(), body.data() + n)) << n;
    }
    range_decoder rc;
    ASSERT_TRUE(rc_init(rc, body.data(), body.data() + 5));
    EXPECT_EQ(rc.range, 0xFFFFFFFFu);
    EXPECT_EQ(rc.code, 0x11223344u);
    EXPECT_EQ(rc.in, body.data() + 5);
}

TEST(RangeDecoder, DirectBits) {
    struct row {
        std::uint32_t range, code, n, value, range_after, code_after;
    };
    const std::vector<std::uint8_t> none;
    for (const row r : {row{0x80000000, 0x50000000, 2, 2, 0x20000000, 0x10000000},
                        // A code equal to the halved range is a 1.
                        row{0x80000000, 0x40000000, 1, 1, 0x40000000, 0},
                        row{0x80000000, 0x3FFFFFFF, 1, 0, 0x40000000, 0x3FFFFFFF}}) {
        range_decoder rc = at(r.range, r.code, none);
        std::uint32_t value = 0;
        ASSERT_TRUE(rc_direct_bits(rc, r.n, value));
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(rc.range, r.range_after);
        EXPECT_EQ(rc.code, r.code_after);
    }
}

// Bits made by the encoder over a copy of the same probabilities, then read back.
struct coded {
    std::vector<std::uint8_t> body;
    // Points into body, which must stay alive and unchanged while bits are read.
    range_decoder rc;
};

template <typename Encode> coded code_bits(Encode encode) {
    coded c;
    range_encoder enc(c.body);
    encode(enc);
    // Pushes out the bytes still held in low and the cache. It must come before rc_init, since
    // appending to the body could move its storage.
    enc.flush();
    // An ASSERT cannot be used here, because it needs a function returning void.
    EXPECT_TRUE(rc_init(c.rc, c.body.data(), c.body.data() + c.body.size()));
    // Moving the vector keeps its heap buffer, so the pointers in rc stay valid in the caller; a
    // copy would leave them dangling.
    return c;
}

TEST(RangeDecoder, ProbabilitySaturatesAt31And2017) {
    for (const std::uint32_t bit : {0u, 1u}) {
        probability e = 1024;
        coded c = code_bits([&](range_encoder& enc) {
            for (int i = 0; i < 200; ++i)
                enc.bit(e, bit);
        });
        probability p = 1024;
        for (int i = 0; i < 200; ++i) {
            std::uint32_t got;
            ASSERT_TRUE(rc_decode_bit(c.rc, p, got));
            ASSERT_EQ(got, bit);
            if (i == 126) {
                EXPECT_EQ(p, bit == 0 ? 2017u : 31u);
            }
        }
        EXPECT_EQ(p, bit == 0 ? 2017u : 31u);
    }
}

TEST(RangeDecoder, TreeWalksTouchOnlyTheirNodes) {
    struct row {
        bool reverse;
        std::uint32_t n;
        std::vector<std::uint32_t> bits; // in decoding order
        std::uint32_t value;
        std::vector<std::uint32_t> nodes;
    };
    const row rows[] = {
        {false, 3, {1, 0, 1}, 5, {1, 3, 6}},
        {true, 4, {1, 0, 1, 1}, 13, {1, 3, 6, 13}},
        {false, 6, {1, 1, 1, 1, 1, 1}, 63, {1, 3, 7, 15, 31, 63}},
        {true, 1, {0}, 0, {1}},
    };
    for (const row& r : rows) {
        std::vector<probability> enc_tree((1u << r.n) + 1, 1024);
        coded c = code_bits([&](range_encoder& enc) {
            std::uint32_t m = 1;
            for (const std::uint32_t b : r.bits) {
                enc.bit(enc_tree[m], b);
                m = 2 * m + b;
            }
        });
        // Both shapes, unrolled, and the rolled form that lengths and SpecPos use. One guard
        // element past the tree: it must stay as it is, like element 0.
        for (const int form : {0, 1, 2}) {
            range_decoder rc = c.rc;
            std::vector<probability> tree((1u << r.n) + 1, 1024);
            std::uint32_t value = 0;
            probability* const t = tree.data();
            bool ok = false;
            if (form == 0)
                ok = r.reverse ? rc_reverse_bit_tree<bit_shape::arms>(rc, t, r.n, value)
                               : rc_bit_tree<bit_shape::arms>(rc, t, r.n, value);
            else if (form == 1)
                ok = r.reverse ? rc_reverse_bit_tree<bit_shape::selects>(rc, t, r.n, value)
                               : rc_bit_tree<bit_shape::selects>(rc, t, r.n, value);
            else
                ok = r.reverse ? rc_reverse_bit_tree_rolled(rc, t, r.n, value)
                               : rc_bit_tree_rolled(rc, t, r.n, value);
            ASSERT_TRUE(ok) << "form " << form;
            EXPECT_EQ(value, r.value) << "form " << form;
            for (std::uint32_t i = 0; i < tree.size(); ++i) {
                const bool visited = std::find(r.nodes.begin(), r.nodes.end(), i) != r.nodes.end();
                EXPECT_EQ(tree[i] != 1024, visited) << "form " << form << ", element " << i;
            }
        }
    }
}

} // namespace
