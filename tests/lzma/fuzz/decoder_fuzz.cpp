// libFuzzer target: arbitrary bytes as a carried stream, read by the header step and decoded with
// a small room, in both bit shapes. Body, output and workspace are allocated to their exact sizes,
// so the address sanitizer catches any read past the body and any write past the kernel's bytes;
// libFuzzer's timeout catches a pass that does not end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"

namespace {
constexpr std::uint32_t fuzz_room = 1u << 16;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size <= stream_header_size) return 0;
    const std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[size]);
    std::copy(data, data + size, stream.get());
    host_layout::place({.stream = {stream.get(), size}});
    if (stream_read_header() != header_status::accepted) return 0;

    // Both bit shapes decode the input, each into its own output; they must agree on the status,
    // the position and every byte written.
    const std::uint32_t out_size = kernel_size <= fuzz_room ? kernel_size : 0;
    const std::unique_ptr<probability[]> probs(
        new probability[probability_count(lzma_lc, lzma_lp)]);
    std::unique_ptr<std::uint8_t[]> outs[2];
    decode_result results[2];
    for (const bit_shape shape : {bit_shape::arms, bit_shape::selects}) {
        const int k = shape == bit_shape::arms ? 0 : 1;
        outs[k].reset(new std::uint8_t[out_size]());
        results[k] = lzma_decode_body_shaped(
            request_from_header(outs[k].get(), probs.get(), fuzz_room), shape);
        if (results[k].out_pos > out_size) std::abort();
        if (kernel_size > fuzz_room &&
            (results[k].status != decode_status::data_error || results[k].out_pos != 0))
            std::abort();
    }
    if (results[0].status != results[1].status || results[0].out_pos != results[1].out_pos ||
        !std::equal(outs[0].get(), outs[0].get() + out_size, outs[1].get()))
        std::abort();
    return 0;
}
