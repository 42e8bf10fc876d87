// The .lzma encoder call (see lzma_alone.hpp): the input fed in slices so that a progress callback
// sees the encoder move, the output grown as it fills.
#include "host/lzma_alone.hpp"

#include <lzma.h>

#include <algorithm>

namespace host {

lzma_alone_result encode_lzma_alone(std::span<const std::uint8_t> data, const lzma_alone_options& o,
                                    const lzma_alone_progress& progress) {
    lzma_alone_result result;
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, o.preset | (o.extreme ? LZMA_PRESET_EXTREME : 0))) {
        result.status = lzma_alone_status::unknown_preset;
        return result;
    }
    options.lc = o.lc;
    options.lp = o.lp;
    options.pb = o.pb;
    options.dict_size = o.dict_size;

    lzma_stream encoder = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&encoder, &options) != LZMA_OK) {
        result.status = lzma_alone_status::options_refused;
        return result;
    }

    std::vector<std::uint8_t>& stream = result.stream;
    stream.resize(data.size() / 2 + 4096);
    encoder.next_out = stream.data();
    encoder.avail_out = stream.size();
    constexpr std::size_t slice = 256 * 1024;
    std::size_t fed = 0;
    lzma_ret code = LZMA_OK;
    while (code == LZMA_OK) {
        if (encoder.avail_in == 0 && fed < data.size()) {
            encoder.next_in = data.data() + fed;
            encoder.avail_in = std::min(slice, data.size() - fed);
            fed += encoder.avail_in;
        }
        if (encoder.avail_out == 0) {
            const std::size_t used = stream.size();
            stream.resize(used * 2);
            encoder.next_out = stream.data() + used;
            encoder.avail_out = stream.size() - used;
        }
        code = lzma_code(&encoder, fed == data.size() ? LZMA_FINISH : LZMA_RUN);
        if (progress) progress(fed - encoder.avail_in, data.size());
    }
    const std::size_t produced = encoder.total_out;
    lzma_end(&encoder);
    if (code != LZMA_STREAM_END) {
        result.status = lzma_alone_status::encoder_failed;
        result.liblzma_code = static_cast<int>(code);
        stream.clear();
        return result;
    }
    stream.resize(produced);
    return result;
}

} // namespace host
