// liblzma as the encoder of the tests' streams, and the cached real kernel.
#include "tests/support/streams.hpp"

#include <lzma.h>

#include <cstdio>
#include <fstream>
#include <iterator>

// Makes the LZMA streams that tests feed to the decoder, and finds and loads the files they need.
// Encoding runs liblzma once over the whole input, and carried_stream then writes the real size
// over the unknown one. Failures come back as an empty vector or path, so callers must check for
// emptiness.
std::vector<std::uint8_t> encode_lzma_alone(const std::vector<std::uint8_t>& data,
                                            const alone_options& o) {
    lzma_options_lzma options;
    // The preset fills in every option and returns true on failure; the caller's lc, lp, pb and
    // dictionary size must be set after it or they would be overwritten.
    if (lzma_lzma_preset(&options, o.preset | (o.extreme ? LZMA_PRESET_EXTREME : 0))) return {};
    options.lc = o.lc;
    options.lp = o.lp;
    options.pb = o.pb;
    options.dict_size = o.dict_size;
    lzma_stream encoder = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&encoder, &options) != LZMA_OK) return {};
    // One call to lzma_code must fit all its output here. If the room ran out, the result would
    // not be LZMA_STREAM_END and the function would return an empty vector.
    std::vector<std::uint8_t> stream(data.size() + data.size() / 2 + 1024);
    encoder.next_in = data.data();
    encoder.avail_in = data.size();
    encoder.next_out = stream.data();
    encoder.avail_out = stream.size();
    const lzma_ret result = lzma_code(&encoder, LZMA_FINISH);
    stream.resize(encoder.total_out);
    lzma_end(&encoder);
    if (result != LZMA_STREAM_END) return {};
    return stream;
}

void set_unpacked_size(std::vector<std::uint8_t>& stream, std::uint64_t size) {
    // The stream must already hold its 13-byte header. A size of 200,000, or 0x30D40, is stored as
    // 40 0D 03 and five zero bytes.
    for (int i = 0; i < 8; ++i)
        stream[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

std::vector<std::uint8_t> carried_stream(const std::vector<std::uint8_t>& kernel) {
    std::vector<std::uint8_t> stream = encode_lzma_alone(kernel, {.preset = 9, .extreme = true});
    if (!stream.empty()) set_unpacked_size(stream, kernel.size());
    return stream;
}

std::string test_kernel_path() {
    std::string path;
    if (FILE* pipe = popen(FETCH_TEST_KERNEL, "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, pipe)) path = line;
        // A non-zero exit discards the path even when a line was printed.
        if (pclose(pipe) != 0) path.clear();
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}
