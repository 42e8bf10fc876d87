// mt7621-board: boots an ELF executable on the emulated MT7621 and reports how it ended. A thin
// layer over run_board(): options in, console on stdout, report and dumps out, one exit status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "board/profile.hpp"

namespace {

constexpr int exit_usage = 64;

const char usage[] =
    "usage: mt7621-board ELF [options]\n"
    "  --ram MiB                RAM at physical 0 (default 256), filled with ram_pattern_word()\n"
    "  --args W0 W1 W2 W3       a0-a3 at entry (default 0x12345678 0x9abcdef0 0x0fedcba9 "
    "0x87654321)\n"
    "  --status WORD            Status at entry (default 0x0040fc1f: BEV, IM7-IM2, bits 0-4)\n"
    "  --place-at ADDR          load and enter the image at ADDR instead of its own address\n"
    "  --link-base ADDR         where the image's copy runs (default 0x82000000)\n"
    "  --kernel-entry ADDR      the kernel's entry (default 0x80001000)\n"
    "  --stop-at-kernel         end the run when the kernel is entered\n"
    "  --uart-busy N            LSR bit 6 reads clear N times after each THR store\n"
    "  --forbid-read LO:HI      a read of [LO, HI) is a violation (repeatable)\n"
    "  --forbid-write LO:HI     a write to [LO, HI) is a violation (repeatable)\n"
    "  --max-seconds S          time limit (default 60)\n"
    "  --count-insns            count the instructions executed\n"
    "  --profile FILE SYMS      instructions per symbol of the nm listing SYMS (loader.sym; \"\"\n"
    "                           for none) and per address, into FILE\n"
    "  --report FILE            the result as JSON\n"
    "  --console FILE           the console bytes, raw\n"
    "  --dump ADDR LEN FILE     memory at the end (repeatable)\n"
    "  --quiet                  no live console on stdout\n"
    "exit status: 0 kernel entered, 1 halted without entering it, 2 time limit, 3 fault,\n"
    "4 violations (instead of 0 or 1), 64 usage or ELF error\n";

std::string profile_path, profile_symbols;

struct usage_error {
    std::string message;
};

std::uint32_t parse_word(const char* option, const char* text) {
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno || end == text || *end || value > 0xFFFF'FFFFull || text[0] == '-')
        throw usage_error{std::string(option) +
                          " wants a 32-bit number (decimal or 0x hex), not '" + text + "'"};
    return static_cast<std::uint32_t>(value);
}

board::address_range parse_range(const char* option, const char* text) {
    const char* colon = std::strchr(text, ':');
    if (!colon) throw usage_error{std::string(option) + " wants LO:HI, not '" + text + "'"};
    std::string low(text, colon);
    board::address_range range{parse_word(option, low.c_str()), parse_word(option, colon + 1)};
    if (range.end <= range.begin)
        throw usage_error{std::string(option) + " " + text + " is empty: HI must exceed LO"};
    return range;
}

void write_file(const std::string& path, const void* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::fprintf(stderr, "mt7621-board: cannot write %s: %s\n", path.c_str(),
                     std::strerror(errno));
        std::exit(exit_usage);
    }
}

board::board_config parse(int argc, char** argv, std::string& report, std::string& console) {
    board::board_config config;
    config.live_console = true;
    std::string elf;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        auto value = [&](int count) {
            if (i + count >= argc)
                throw usage_error{option + " wants " + std::to_string(count) + " value" +
                                  (count > 1 ? "s" : "")};
            const char* first = argv[i + 1];
            i += count;
            return first;
        };
        if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (option == "--ram") {
            config.ram_mib = parse_word("--ram", value(1));
        } else if (option == "--args") {
            value(4);
            for (int k = 0; k < 4; k++)
                config.args[k] = parse_word("--args", argv[i - 3 + k]);
        } else if (option == "--status") {
            config.status = parse_word("--status", value(1));
        } else if (option == "--place-at") {
            config.place_at = parse_word("--place-at", value(1));
        } else if (option == "--link-base") {
            config.link_base = parse_word("--link-base", value(1));
        } else if (option == "--kernel-entry") {
            config.kernel_entry = parse_word("--kernel-entry", value(1));
        } else if (option == "--stop-at-kernel") {
            config.stop_at_kernel = true;
        } else if (option == "--uart-busy") {
            config.uart_busy = parse_word("--uart-busy", value(1));
        } else if (option == "--forbid-read") {
            config.forbid_read.push_back(parse_range("--forbid-read", value(1)));
        } else if (option == "--forbid-write") {
            config.forbid_write.push_back(parse_range("--forbid-write", value(1)));
        } else if (option == "--max-seconds") {
            const char* text = value(1);
            char* end = nullptr;
            config.max_seconds = std::strtod(text, &end);
            if (end == text || *end || !(config.max_seconds > 0))
                throw usage_error{std::string("--max-seconds wants a positive number, not '") +
                                  text + "'"};
        } else if (option == "--count-insns") {
            config.count_insns = true;
        } else if (option == "--profile") {
            profile_path = value(2);
            profile_symbols = argv[i];
        } else if (option == "--report") {
            report = value(1);
        } else if (option == "--console") {
            console = value(1);
        } else if (option == "--dump") {
            value(3);
            config.dumps.push_back(
                {parse_word("--dump", argv[i - 2]), parse_word("--dump", argv[i - 1]), argv[i]});
        } else if (option == "--quiet") {
            config.live_console = false;
        } else if (!option.empty() && option[0] == '-') {
            throw usage_error{"unknown option " + option};
        } else if (elf.empty()) {
            elf = option;
        } else {
            throw usage_error{"one ELF only; '" + option + "' is a second"};
        }
    }
    if (elf.empty()) throw usage_error{"no ELF given"};
    std::ifstream file(elf, std::ios::binary);
    if (!file) throw usage_error{"cannot read " + elf + ": " + std::strerror(errno)};
    config.elf.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    config.elf_name = elf;
    return config;
}

const char* describe(const board::board_result& result) {
    switch (result.end) {
    case board::ending::kernel_entered:
        return "stopped at the kernel's entry";
    case board::ending::halted:
        return result.kernel_entered ? "halted in a spin after entering the kernel"
                                     : "halted in a spin without entering the kernel";
    case board::ending::time_limit:
        return "ran out of time";
    case board::ending::fault:
        return "faulted";
    }
    return "ended";
}

} // namespace

int main(int argc, char** argv) {
    std::string report, console;
    board::board_config config;
    try {
        config = parse(argc, argv, report, console);
    } catch (const usage_error& error) {
        std::fprintf(stderr, "mt7621-board: %s; see mt7621-board --help\n", error.message.c_str());
        return exit_usage;
    }

    board::instruction_profile profile;
    if (!profile_path.empty()) config.profile = &profile;
    board::board_result result;
    try {
        result = board::run_board(config);
    } catch (const board::board_error& error) {
        std::fprintf(stderr, "mt7621-board: %s\n", error.what());
        return exit_usage;
    }
    if (config.live_console) std::fflush(stdout);

    if (!report.empty()) {
        std::string json = board::report_json(config, result);
        write_file(report, json.data(), json.size());
    }
    if (!profile_path.empty()) {
        const std::string listing =
            board::profile_listing(profile.per_pc(),
                                   profile_symbols.empty() ? std::vector<board::code_symbol>{}
                                                           : board::read_symbols(profile_symbols),
                                   {config.place_at.value_or(board::default_kernel_entry),
                                    board::reserve_size, config.link_base});
        write_file(profile_path, listing.data(), listing.size());
    }
    if (!console.empty()) write_file(console, result.console.data(), result.console.size());
    for (std::size_t i = 0; i < config.dumps.size(); i++)
        write_file(config.dumps[i].path, result.dumps[i].data(), result.dumps[i].size());

    std::fprintf(stderr, "mt7621-board: %s at 0x%08x%s%s after %.2f s; %llu violation%s",
                 describe(result), result.pc, result.end == board::ending::fault ? ": " : "",
                 result.end == board::ending::fault ? result.fault.c_str() : "", result.seconds,
                 static_cast<unsigned long long>(result.violation_count),
                 result.violation_count == 1 ? "" : "s");
    if (result.instructions)
        std::fprintf(stderr, "; %llu instructions",
                     static_cast<unsigned long long>(*result.instructions));
    std::fputc('\n', stderr);
    for (std::size_t i = 0; i < result.violations.size() && i < 10; i++)
        std::fprintf(stderr, "mt7621-board: violation %s at 0x%08x, pc 0x%08x\n",
                     board::violation_name(result.violations[i].kind), result.violations[i].address,
                     result.violations[i].pc);
    return result.exit_status();
}
