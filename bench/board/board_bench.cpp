// Board speed: runs a decoder-like program (decoder_like.S) that writes N MiB at the kernel's
// address through millions of probability loads and stores, then enters it, and prints the
// instructions per second with and without counting them, and what a 2-billion-instruction boot
// would take. Usage: board-bench [MiB] (default 4).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "board/board.hpp"

int main(int argc, char** argv) {
    unsigned mib = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 4;
    std::ifstream file(BENCH_PROGRAM, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "board-bench: cannot read %s; build the bench target first\n",
                     BENCH_PROGRAM);
        return 1;
    }
    board::board_config config;
    config.elf.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    config.args[0] = mib << 20;
    config.max_seconds = 600;

    // The counted run gives the number of instructions; the uncounted one runs the same ones.
    config.count_insns = true;
    board::board_result counted = board::run_board(config);
    config.count_insns = false;
    board::board_result plain = board::run_board(config);
    if (!counted.kernel_entered || counted.violation_count || !counted.instructions) {
        std::fprintf(stderr, "board-bench: the program did not run as it should (ending %s)\n",
                     board::ending_name(counted.end));
        return 1;
    }
    double instructions = static_cast<double>(*counted.instructions);
    std::printf("decoder-like run: %u MiB out, %.0f M instructions, %llu cache line ops\n", mib,
                instructions / 1e6,
                static_cast<unsigned long long>(counted.cache_kernel.writeback_inv_d.count +
                                                counted.cache_kernel.invalidate_i.count));
    std::printf("  with --count-insns:    %6.2f s  %7.1f M instructions/s\n", counted.seconds,
                instructions / counted.seconds / 1e6);
    std::printf("  without --count-insns: %6.2f s  %7.1f M instructions/s\n", plain.seconds,
                instructions / plain.seconds / 1e6);
    std::printf("  a boot of 2000 M instructions at that rate: %.1f s\n",
                2e9 / (instructions / plain.seconds));
    return 0;
}
