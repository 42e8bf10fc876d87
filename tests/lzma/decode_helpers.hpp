// Shared by the lzma tests: one decoding pass over a body with every buffer sized exactly, so
// that the address sanitizer sees any read past the body and any write past the output.
#pragma once

#include <cstdint>
#include <vector>

#include "lzma/decoder.hpp"
#include "platform/layout.hpp"

struct decoded {
    decode_status status;
    std::uint32_t out_pos;
    std::vector<std::uint8_t> out; // the whole output buffer, 0xEE where nothing was written
};

inline decoded decode(const std::vector<std::uint8_t>& body, std::uint32_t lc, std::uint32_t lp,
                      std::uint32_t pb, std::uint32_t size, std::uint32_t room = kernel_room,
                      std::size_t capacity = SIZE_MAX) {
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
    const decode_result r = lzma_decode_body(request);
    d.status = r.status;
    d.out_pos = r.out_pos;
    return d;
}
