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
#include "platform/layout.hpp"
#include "tests/support/streams.hpp"

namespace {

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
    const std::string path = argc > 2 ? argv[2] : test_kernel_path();
    if (runs < 1 || path.empty()) {
        std::fprintf(stderr, "usage: lzma-bench [RUNS] [KERNEL]; without KERNEL it runs "
                             "scripts/fetch-test-kernel, which failed\n");
        return 3;
    }
    const std::vector<std::uint8_t> kernel = read_file(path);
    if (kernel.empty()) {
        std::fprintf(stderr, "lzma-bench: cannot read the kernel %s\n", path.c_str());
        return 3;
    }
    std::printf("kernel %s: %zu bytes; packing with liblzma (lc 1, lp 2, pb 2, 2 MiB)...\n",
                path.c_str(), kernel.size());
    std::fflush(stdout);
    const std::vector<std::uint8_t> stream = carried_stream(kernel);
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
