// lzma-bench [KERNEL] [Google Benchmark flags]: the loader's decoder against liblzma on the same
// carried stream (the real MIPS kernel that scripts/fetch-test-kernel caches, packed as mkloader
// packs it: lc 1, lp 2, pb 2, a 2 MiB dictionary), and lzma-decode against `xz -dc --format=lzma`
// on a file of that stream, output thrown away by both. Google Benchmark runs every case as
// repetitions of one decode each, interleaved at random; the end prints the medians in MB/s
// (10^6 output bytes per second) and wall seconds, and the two ratios.
#include <benchmark/benchmark.h>
#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "host/process.hpp"
#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"
#include "tests/support/streams.hpp"

namespace {

// The size of out is both the size asked of the decoder and the size checked afterwards, so the
// caller must size it to the expected output. The probs array must already fit the stream's lc and
// lp.
bool ours(const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& out,
          std::vector<probability>& probs) {
    // The first header byte packs the three properties as (pb * 5 + lp) * 9 + lc, so lc 1, lp 2,
    // pb 2 is (10 + 2) * 9 + 1 = 109.
    const auto [lc, lp, pb] = split_properties(stream[0]);
    const decode_request request{
        .body = stream.data() + stream_header_size,
        .body_end = stream.data() + stream.size(),
        .lc = lc,
        .lp = lp,
        .pb = pb,
        .size = static_cast<std::uint32_t>(out.size()),
        .room = kernel_room,
        .output = out.data(),
        .probs = probs.data(),
    };
    const decode_result r = lzma_decode_body(request);
    return r.status == decode_status::ok && r.out_pos == out.size();
}

// Takes the whole stream, header included, because lzma_alone_decoder parses the header itself.
// Each call sets up and frees its own decoder, so that cost is part of the time measured.
bool theirs(const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& out) {
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK) return false;
    strm.next_in = stream.data();
    strm.avail_in = stream.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    // One call is enough, since all the input and the whole output buffer are handed over at once.
    // LZMA_OK is accepted too, and total_out then decides whether the output is complete.
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    const bool done = (ret == LZMA_STREAM_END || ret == LZMA_OK) && strm.total_out == out.size();
    lzma_end(&strm);
    return done;
}

// Runs argv with stdout on /dev/null and waits; true when it exits with status 0.
bool run_quietly(const std::vector<std::string>& argv) {
    return host::run_process(argv,
                             {.stdout_file = "/dev/null", .stderr_to = host::child_output::inherit})
        .succeeded();
}

// Keeps the median aggregate of each case while the console shows everything.
class median_reporter : public benchmark::ConsoleReporter {
  public:
    // Keyed by the bare case name, without suffixes such as the iteration count that the full run
    // name carries, so main can look up plain "liblzma".
    std::map<std::string, double> median_seconds;

    median_reporter() : ConsoleReporter(OO_Tabular) {}

    // Median aggregates come only with two or more repetitions; otherwise the map stays empty.
    // Times arrive in the unit of the case, so 250 ms is kept as 0.25 s.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_seconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / 1e3; // the cases report milliseconds
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Exits with 3 for bad arguments or an unreadable kernel, and with 1 when packing or the trial
// decode fails.
int main(int argc, char** argv) {
    std::string path;
    std::vector<char*> args = {argv[0]};
    // The first argument without a leading dash is the kernel. A second one goes on to Google
    // Benchmark, which does not know it, and the program ends with 3.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' && path.empty())
            path = argv[i];
        else
            args.push_back(argv[i]);
    }
    if (path.empty()) path = test_kernel_path();
    if (path.empty()) {
        std::fprintf(stderr, "usage: lzma-bench [KERNEL] [--benchmark_...]; without KERNEL it runs "
                             "scripts/fetch-test-kernel, which failed\n");
        return 3;
    }
    // Interleaved repetitions unless the command line says otherwise; flags given later win.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string repetitions = "--benchmark_repetitions=11";
    // The vector holds pointers into the two strings, so both must stay alive and unchanged while
    // the arguments are in use. They go in right after the program name, ahead of the user's own
    // flags.
    args.insert(args.begin() + 1, {interleave.data(), repetitions.data()});
    int count = static_cast<int>(args.size());
    // Initialize takes out the flags it knows and lowers count, so whatever is left after the
    // program name is an unknown argument.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 3;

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
    // The process id in the name keeps two benches running at once from overwriting each other's
    // stream.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("lzma-bench-" + std::to_string(getpid()) + ".lzma");
    host::write_file(file, stream);
    std::printf("stream: %zu bytes, also in %s for the two programs\n", stream.size(),
                file.c_str());

    // Allocated once and reused by every in-process decode, so allocation stays outside the timed
    // loops.
    std::vector<std::uint8_t> out(kernel.size());
    std::vector<std::uint8_t> reference(kernel.size());
    const auto [lc, lp, pb] = split_properties(stream[0]);
    std::vector<probability> probs(probability_count(lc, lp));
    const std::vector<std::string> decode_command = {LZMA_DECODE_PROGRAM, file.string()};
    const std::vector<std::string> xz_command = {"xz", "-dc", "--format=lzma", file.string()};
    // One untimed pass each checks the result and warms the pages of the output.
    if (!ours(stream, out, probs) || out != kernel || !theirs(stream, reference) ||
        reference != kernel || !run_quietly(decode_command) || !run_quietly(xz_command)) {
        std::fprintf(stderr, "lzma-bench: a decoder did not reproduce the kernel\n");
        std::filesystem::remove(file);
        return 1;
    }

    // The decode callable is copied into the case, but the buffers it uses are held by reference:
    // they must live until RunSpecifiedBenchmarks has returned. One iteration per repetition makes
    // the median a median of single decodes.
    const auto in_process = [&](const char* name, auto decode) {
        benchmark::RegisterBenchmark(name,
                                     [&, decode](benchmark::State& state) {
                                         for (auto _ : state)
                                             if (!decode()) state.SkipWithError("decode failed");
                                         state.SetBytesProcessed(static_cast<std::int64_t>(
                                             state.iterations() * kernel.size()));
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    in_process("loader_decoder", [&] { return ours(stream, out, probs); });
    in_process("liblzma", [&] { return theirs(stream, reference); });
    // The command is kept by reference, so it must be a named vector that outlives the run; a
    // temporary would dangle. Real time is needed because the work happens in a child process,
    // which this process's CPU time does not show.
    const auto program = [&](const char* name, const std::vector<std::string>& command) {
        benchmark::RegisterBenchmark(name,
                                     [&command](benchmark::State& state) {
                                         for (auto _ : state)
                                             if (!run_quietly(command))
                                                 state.SkipWithError("the program failed");
                                     })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    program("lzma_decode_program", decode_command);
    program("xz_dc_program", xz_command);

    median_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Removed only after the last run, since both program cases read it in every repetition.
    std::filesystem::remove(file);

    auto& m = reporter.median_seconds;
    // Checked before any lookup, because operator[] would insert a zero for a missing case and the
    // divisions below would use it.
    if (!m.count("loader_decoder") || !m.count("liblzma") || !m.count("lzma_decode_program") ||
        !m.count("xz_dc_program")) {
        std::fprintf(stderr, "lzma-bench: no median for every case (repetitions below 2, or a "
                             "filter?)\n");
        return 0;
    }
    const double bytes = static_cast<double>(kernel.size());
    std::printf("\nmedians:\n");
    std::printf("  loader decoder: %8.1f MB/s\n", bytes / m["loader_decoder"] / 1e6);
    std::printf("  liblzma       : %8.1f MB/s\n", bytes / m["liblzma"] / 1e6);
    // Both decode the same bytes, so the ratio of speeds is the inverse ratio of times: 0.10 s for
    // liblzma against 0.08 s for the loader gives 1.25, and above 1 means the loader is faster.
    std::printf("  ratio (loader / liblzma MB/s): %.3f\n", m["liblzma"] / m["loader_decoder"]);
    std::printf("  lzma-decode              : %7.3f s wall\n", m["lzma_decode_program"]);
    std::printf("  xz -dc --format=lzma     : %7.3f s wall\n", m["xz_dc_program"]);
    std::printf("  ratio (xz time / lzma-decode time): %.3f\n",
                m["xz_dc_program"] / m["lzma_decode_program"]);
    return 0;
}
