// The host's runs of the loader's decoder over a whole stream (see stream_trial.hpp).
#include "tools/stream-check/stream_trial.hpp"

#include "lzma/probabilities.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"

namespace stream_trial {

trial decode(std::span<const std::uint8_t> stream, std::uint32_t room,
             std::optional<std::uint32_t> size) {
    host_layout::place({.stream = stream});
    trial t;
    if (stream.size() < stream_header_size || stream_read_header() != header_status::accepted)
        return t;
    t.header_accepted = true;

    std::vector<probability> workspace(probability_count(lzma_lc, lzma_lp));
    decode_request request = request_from_header(nullptr, workspace.data(), room);
    if (size) request.size = *size;
    if (request.size > room) return t; // the decoder's own refusal, before any byte
    t.output.resize(request.size);
    request.output = t.output.data();

    const decode_result result = lzma_decode_body(request);
    t.status = result.status;
    t.produced = result.out_pos;
    t.output.resize(result.out_pos);
    return t;
}

trial decode_to_end(std::span<const std::uint8_t> stream, std::uint32_t room) {
    return decode(stream, room + 1, room + 1);
}

size_agreement compare_declared_size(std::span<const std::uint8_t> stream, std::uint32_t produced) {
    const std::uint32_t size = static_cast<std::uint32_t>(stream_unpacked_size(stream.data()));
    if (produced < size) return size_agreement::end_marker_first;
    if (size < 0xFFFF'FFFFu) {
        const trial one_more = decode(stream, size + 1, size + 1);
        if (one_more.status == decode_status::ok && one_more.produced == size)
            return size_agreement::agrees; // the end marker follows at once
    }
    const trial shorter = decode(stream.first(stream.size() - 1), size);
    return shorter.status == decode_status::ok ? size_agreement::data_goes_on
                                               : size_agreement::agrees;
}

} // namespace stream_trial
