// boot-bench [KERNEL] [--profile FILE]: a whole boot on the emulated board, timed and counted.
// Carries the real MIPS kernel (scripts/fetch-test-kernel) or the given file with mkloader's
// defaults, boots the image up to the kernel's entry, and prints the instructions per output byte
// of each phase (start-up to boot_main, the decoder's call, the cache maintenance over the kernel,
// the rest) and the routines that take the most; then the seconds with and without counting.
// --profile writes the instructions per symbol and per address of the counted boot to FILE.
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/board.hpp"
#include "board/profile.hpp"
#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/process.hpp"
#include "tests/support/streams.hpp"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "boot-bench: %s\n", message.c_str());
    return 1;
}

bool booted(const board::board_result& r) {
    if (r.end == board::ending::kernel_entered && r.violation_count == 0) return true;
    fail(std::string("the boot ended as ") + board::ending_name(r.end) + " with " +
         std::to_string(r.violation_count) + " violations");
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::string kernel, profile_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profile" && i + 1 < argc)
            profile_path = argv[++i];
        else if (kernel.empty() && !arg.starts_with("-"))
            kernel = arg;
        else
            kernel = "-";
    }
    if (kernel.empty()) kernel = test_kernel_path();
    if (kernel.empty() || kernel == "-") {
        std::fprintf(stderr, "usage: boot-bench [KERNEL] [--profile FILE]; without KERNEL it "
                             "runs scripts/fetch-test-kernel, which failed\n");
        return 3;
    }
    const std::filesystem::path out = std::filesystem::temp_directory_path() / "boot-bench";
    std::printf("carrying %s with mkloader...\n", kernel.c_str());
    const host::process_result made = host::run_process(
        {MKLOADER_PROGRAM, "--quiet", "--out-dir", out.string(), "--kernel", kernel},
        {.stderr_to = host::child_output::inherit});
    if (!made.succeeded()) return fail("mkloader could not carry " + kernel);
    const double kernel_bytes = static_cast<double>(std::filesystem::file_size(kernel));

    board::board_config config;
    config.elf = host::read_file((out / "loader.elf").string());
    config.stop_at_kernel = true;
    config.max_seconds = 300;

    // The phases are calls followed on the board: everything before boot_main is the start-up,
    // and boot_main's own work less its two big calls is the rest.
    const std::string linked = (out / "loader.linked").string();
    const std::vector<board::code_symbol> symbols =
        board::code_symbols(host::read_elf_symbols(host::read_file(linked), linked));
    const char* const routines[] = {"boot_main", "lzma_decode_buffer", "cache_sync_range"};
    std::vector<std::uint32_t> entries;
    for (const char* name : routines) {
        const auto address = board::symbol_address(symbols, name);
        if (!address) return fail(std::string("loader.linked names no ") + name);
        entries.push_back(*address);
    }
    board::instruction_profile profile;
    profile.count_calls(entries);

    // The profiled run gives the figures; the two after it time the boot as it was.
    config.count_insns = true;
    config.profile = &profile;
    const board::board_result profiled = board::run_board(config);
    if (!booted(profiled)) return 1;
    const auto& calls = profile.call_instructions();
    const double total = static_cast<double>(*profiled.instructions);
    const double boot = static_cast<double>(calls[0]);
    const double decode = static_cast<double>(calls[1]);
    const double cache = static_cast<double>(calls[2]);
    std::printf("instructions per output byte (%.0f bytes), counted on the board:\n", kernel_bytes);
    std::printf("  start-up (to boot_main) %8.3f\n", (total - boot) / kernel_bytes);
    std::printf("  decode                  %8.3f\n", decode / kernel_bytes);
    std::printf("  cache maintenance       %8.3f\n", cache / kernel_bytes);
    std::printf("  the rest                %8.3f\n", (boot - decode - cache) / kernel_bytes);
    std::printf("  total                   %8.3f\n", total / kernel_bytes);
    const auto counts = profile.per_pc();
    const board::code_alias alias{board::default_kernel_entry, board::reserve_size,
                                  config.link_base};
    std::printf("routines by instructions:\n");
    int shown = 0;
    for (const board::symbol_count& s : board::per_symbol(counts, symbols, alias)) {
        if (shown++ == 5) break;
        std::printf("  %14llu %8.3f per byte  %s\n",
                    static_cast<unsigned long long>(s.instructions),
                    static_cast<double>(s.instructions) / kernel_bytes, s.name.c_str());
    }
    if (!profile_path.empty()) {
        host::write_file(profile_path, board::profile_listing(counts, symbols, alias));
    }

    config.profile = nullptr;
    std::uint64_t instructions = 0;
    for (const bool count : {true, false}) {
        config.count_insns = count;
        const board::board_result r = board::run_board(config);
        if (!booted(r)) return 1;
        if (r.instructions) instructions = *r.instructions;
        std::printf("boot to the kernel's entry %s --count-insns: %6.2f s, %llu instructions, "
                    "%.1f M instructions/s\n",
                    count ? "with   " : "without", r.seconds,
                    static_cast<unsigned long long>(instructions), instructions / r.seconds / 1e6);
    }
    std::filesystem::remove_all(out);
    return 0;
}
