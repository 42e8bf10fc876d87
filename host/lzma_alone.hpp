// liblzma's .lzma (LZMA-alone) encoder, the one maker of carried streams: mkloader packs the kernel
// with it, the tests and benchmarks make their streams with it. The stream comes out as liblzma
// writes it, with the all-ones "unknown" size and an end marker; set_stream_unpacked_size() of
// lzma/stream.hpp records a real size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace host {

struct lzma_alone_options {
    std::uint32_t lc = 1, lp = 2, pb = 2;
    std::uint32_t dict_size = 2u << 20;
    std::uint32_t preset = 6; // 0-9, the base of every other setting
    bool extreme = false;
};

enum class lzma_alone_status {
    ok,
    unknown_preset,  // liblzma has no such preset
    options_refused, // liblzma refuses lc, lp, pb or the dictionary size
    encoder_failed,  // liblzma stopped with an error (lzma_alone_result::liblzma_code)
};

struct lzma_alone_result {
    lzma_alone_status status = lzma_alone_status::ok;
    int liblzma_code = 0; // liblzma's lzma_ret, for encoder_failed
    std::vector<std::uint8_t> stream;
};

// Called after each step of the encoder with how many input bytes it has taken so far.
using lzma_alone_progress = std::function<void(std::size_t taken, std::size_t total)>;

lzma_alone_result encode_lzma_alone(std::span<const std::uint8_t> data,
                                    const lzma_alone_options& options = {},
                                    const lzma_alone_progress& progress = {});

} // namespace host
