// libFuzzer target: arbitrary bytes as a carried stream, read by the header step and decoded with
// a small room. Body, output and workspace are allocated to their exact sizes, so the address
// sanitizer catches any read past the body and any write past the kernel's bytes; libFuzzer's
// timeout catches a pass that does not end.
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

    const std::uint32_t out_size = kernel_size <= fuzz_room ? kernel_size : 0;
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[out_size]);
    const std::unique_ptr<probability[]> probs(
        new probability[probability_count(lzma_lc, lzma_lp)]);
    const decode_result result =
        lzma_decode_body(request_from_header(out.get(), probs.get(), fuzz_room));
    if (result.out_pos > out_size) std::abort();
    if (kernel_size > fuzz_room &&
        (result.status != decode_status::data_error || result.out_pos != 0))
        std::abort();
    return 0;
}
