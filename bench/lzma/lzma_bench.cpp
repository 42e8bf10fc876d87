// lzma-bench [RUNS] [KERNEL]: decoding throughput of the loader's decoder and of liblzma on the
// same carried stream (the real MIPS kernel that scripts/fetch-test-kernel caches, packed with
// lc 1, lp 2, pb 2 and a 2 MiB dictionary), each into a buffer allocated beforehand, in one
// process. Prints MB/s (10^6 output bytes per second) of the best and the median run of each and
// the ratio of ours to liblzma's.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzma/decoder.hpp"
#include "start/layout.hpp"

namespace {

std::string fetch_kernel() {
    std::string path;
    if (FILE* pipe = popen(FETCH_TEST_KERNEL, "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, pipe)) path = line;
        if (pclose(pipe) != 0) path.clear();
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& kernel) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME);
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = 2u << 20;
    lzma_stream strm = LZMA_STREAM_INIT;
    std::vector<std::uint8_t> stream(kernel.size() + (1u << 20));
    if (lzma_alone_encoder(&strm, &options) != LZMA_OK) return {};
    strm.next_in = kernel.data();
    strm.avail_in = kernel.size();
    strm.next_out = stream.data();
    strm.avail_out = stream.size();
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    stream.resize(strm.total_out);
    lzma_end(&strm);
    if (ret != LZMA_STREAM_END) return {};
    for (int i = 0; i < 8; ++i)
        stream[5 + i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(kernel.size()) >> (8 * i));
    return stream;
}

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

bool ours(const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& out,
          std::vector<probability>& probs) {
    const decode_request request{
        .body = stream.data() + 13,
        .body_end = stream.data() + stream.size(),
        .lc = 1,
        .lp = 2,
        .pb = 2,
        .size = static_cast<std::uint32_t>(out.size()),
        .room = kernel_room,
        .output = out.data(),
        .probs = probs.data(),
    };
    const decode_result r = lzma_decode_body(request);
    return r.status == decode_status::ok && r.out_pos == out.size();
}

bool theirs(const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& out) {
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
    strm.next_in = stream.data();
    strm.avail_in = stream.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    const bool done = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.total_out == out.size();
    lzma_end(&strm);
    return done;
}

struct figures {
    double best;
    double median;
};

template <typename Run> figures measure(int runs, std::size_t bytes, Run run) {
    std::vector<double> rates;
    for (int i = 0; i < runs; ++i) {
        const auto start = clock_type::now();
        if (!run()) {
            std::fprintf(stderr, "lzma-bench: a decoder failed on the kernel stream\n");
            std::exit(1);
        }
        rates.push_back(static_cast<double>(bytes) / seconds_since(start) / 1e6);
    }
    std::sort(rates.begin(), rates.end());
    return {rates.back(), rates[rates.size() / 2]};
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const std::string path = argc > 2 ? argv[2] : fetch_kernel();
    if (runs < 1 || path.empty()) {
        std::fprintf(stderr, "usage: lzma-bench [RUNS] [KERNEL]; without KERNEL it runs "
                             "scripts/fetch-test-kernel, which failed\n");
        return 3;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> kernel((std::istreambuf_iterator<char>(in)), {});
    if (kernel.empty()) {
        std::fprintf(stderr, "lzma-bench: cannot read the kernel %s\n", path.c_str());
        return 3;
    }
    std::printf("kernel %s: %zu bytes; packing with liblzma (lc 1, lp 2, pb 2, 2 MiB)...\n",
                path.c_str(), kernel.size());
    std::fflush(stdout);
    const std::vector<std::uint8_t> stream = pack(kernel);
    if (stream.empty()) {
        std::fprintf(stderr, "lzma-bench: liblzma could not pack the kernel\n");
        return 1;
    }
    std::printf("stream: %zu bytes; %d runs each\n", stream.size(), runs);

    std::vector<std::uint8_t> out(kernel.size());
    std::vector<probability> probs(probability_count(1, 2));
    // One untimed pass each warms the pages of the output and checks the result.
    if (!ours(stream, out, probs) || out != kernel) {
        std::fprintf(stderr, "lzma-bench: our decoder did not reproduce the kernel\n");
        return 1;
    }
    std::vector<std::uint8_t> reference(kernel.size());
    if (!theirs(stream, reference) || reference != kernel) {
        std::fprintf(stderr, "lzma-bench: liblzma did not reproduce the kernel\n");
        return 1;
    }

    figures mine{}, lib{};
    // Interleaved in halves, so that neither side gets a quieter stretch of the machine.
    const int first = (runs + 1) / 2;
    const figures a = measure(first, out.size(), [&] { return ours(stream, out, probs); });
    const figures b = measure(first, out.size(), [&] { return theirs(stream, reference); });
    const figures c = measure(runs - first > 0 ? runs - first : 1, out.size(),
                              [&] { return ours(stream, out, probs); });
    const figures d = measure(runs - first > 0 ? runs - first : 1, out.size(),
                              [&] { return theirs(stream, reference); });
    mine = {std::max(a.best, c.best), (a.median + c.median) / 2};
    lib = {std::max(b.best, d.best), (b.median + d.median) / 2};

    std::printf("loader decoder: %8.1f MB/s best, %8.1f MB/s median\n", mine.best, mine.median);
    std::printf("liblzma       : %8.1f MB/s best, %8.1f MB/s median\n", lib.best, lib.median);
    std::printf("ratio (loader / liblzma): %.3f best, %.3f median\n", mine.best / lib.best,
                mine.median / lib.median);
    return 0;
}
