// boot-bench [KERNEL]: a whole boot on the emulated board, timed. Carries the real MIPS kernel
// (scripts/fetch-test-kernel) or the given file with mkloader's defaults, boots the image up to the
// kernel's entry with and without instruction counting, and prints seconds, instructions and
// instructions per second.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/board.hpp"
#include "tests/support/streams.hpp"

int main(int argc, char** argv) {
    const std::string kernel = argc > 1 ? argv[1] : test_kernel_path();
    if (kernel.empty()) {
        std::fprintf(stderr, "usage: boot-bench [KERNEL]; without KERNEL it runs "
                             "scripts/fetch-test-kernel, which failed\n");
        return 3;
    }
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "boot-bench";
    const std::string command = std::string(MKLOADER_PROGRAM) + " --quiet --out-dir '" +
                                out.string() + "' --kernel '" + kernel + "'";
    std::printf("carrying %s with mkloader...\n", kernel.c_str());
    if (std::system(command.c_str()) != 0) return 1;

    board::board_config config;
    config.elf = read_file((out / "loader.elf").string());
    config.stop_at_kernel = true;
    config.max_seconds = 300;
    std::uint64_t instructions = 0;
    for (const bool count : {true, false}) {
        config.count_insns = count;
        const board::board_result r = board::run_board(config);
        if (r.end != board::ending::kernel_entered || r.violation_count != 0) {
            std::fprintf(stderr, "boot-bench: the boot ended as %s with %llu violations\n",
                         board::ending_name(r.end),
                         static_cast<unsigned long long>(r.violation_count));
            return 1;
        }
        if (r.instructions) instructions = *r.instructions;
        std::printf("boot to the kernel's entry %s --count-insns: %6.2f s, %llu instructions, "
                    "%.1f M instructions/s\n",
                    count ? "with   " : "without", r.seconds,
                    static_cast<unsigned long long>(instructions), instructions / r.seconds / 1e6);
    }
    std::filesystem::remove_all(out);
    return 0;
}
