// Shared by the lzma tests: one decoding pass over a body with every buffer sized exactly, so
// that the address sanitizer sees any read past the body and any write past the output, made in
// both bit shapes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lzma/decoder.hpp"
#include "platform/layout.hpp"

struct decoded {
    decode_status status;
    std::uint32_t out_pos;
    std::vector<std::uint8_t> out; // the whole output buffer, 0xEE where nothing was written
};

// One pass in the given shape.
inline decoded decode_shaped(bit_shape shape, const std::vector<std::uint8_t>& body,
                             std::uint32_t lc, std::uint32_t lp, std::uint32_t pb,
                             std::uint32_t size, std::uint32_t room, std::size_t capacity) {
    const std::vector<std::uint8_t> in(body); // a copy whose allocation ends where the body ends
    std::vector<probability> probs(probability_count(lc, lp));
    decoded d;
    d.out.assign(capacity == SIZE_MAX ? size : capacity, 0xEE);
    const decode_request request{
        .body = in.data(),
        .body_end = in.data() + in.size(),
        .lc = lc,
        .lp = lp,
        .pb = pb,
        .size = size,
        .room = room,
        .output = d.out.data(),
        .probs = probs.data(),
    };
    const decode_result r = lzma_decode_body_shaped(request, shape);
    d.status = r.status;
    d.out_pos = r.out_pos;
    return d;
}

// The pass in both shapes, which must agree to the byte, status and position included; the
// board's shape is the one returned, so that every expectation is checked against it.
inline decoded decode(const std::vector<std::uint8_t>& body, std::uint32_t lc, std::uint32_t lp,
                      std::uint32_t pb, std::uint32_t size, std::uint32_t room = kernel_room,
                      std::size_t capacity = SIZE_MAX) {
    const decoded arms = decode_shaped(bit_shape::arms, body, lc, lp, pb, size, room, capacity);
    const decoded selects =
        decode_shaped(bit_shape::selects, body, lc, lp, pb, size, room, capacity);
    EXPECT_EQ(selects.status, arms.status) << "the two bit shapes disagree";
    EXPECT_EQ(selects.out_pos, arms.out_pos) << "the two bit shapes disagree";
    EXPECT_TRUE(selects.out == arms.out) << "the two bit shapes disagree";
    return arms;
}
