// mt7621-board: boots an ELF executable on the emulated MT7621 and reports how it ended. A thin
// layer over run_board(): options in, console on stdout, report and dumps out through one output
// transaction, one exit status.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "board/profile.hpp"
#include "host/command_line.hpp"
#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/output_transaction.hpp"

namespace {

constexpr int exit_usage = host::exit_usage;

const char description[] =
    "Boots an ELF executable on the emulated MT7621 (RAM at physical 0 filled with "
    "ram_pattern_word(), the firmware's a0-a3 and Status at entry) and reports how it ended.";

const char footer[] =
    "Every output path (--report, --console, --dump) is tried before the boot: one that cannot be\n"
    "written is a usage error that costs no boot and leaves every file as it was.\n"
    "Start-up is checked at boot_main's entry when the layout is known: from --symbols, else from\n"
    "loader.linked beside the ELF (mkloader leaves it there).\n"
    "Exit status: 0 kernel entered (whatever it did next), 1 halted without entering it, 2 time\n"
    "limit, 3 fault before the hand-over, 4 violations (instead of 0 or 1), 64 usage or ELF error.";

// Limits the value to 0xFFFFFFFF in host::parse_number, so the narrowing cast loses no bits. The
// parser's own validation error is replaced by one that names the option and quotes the text,
// which gives every WORD option the same message.
std::uint32_t word(const std::string& option, const std::string& text) {
    try {
        return static_cast<std::uint32_t>(host::parse_number(option, text, 0xFFFF'FFFFu));
    } catch (const CLI::ValidationError&) {
        throw CLI::ValidationError(option + " wants a 32-bit number (decimal or 0x hex), not '" +
                                   text + "'");
    }
}

// Splits at the first colon and reads each half with word(), so "0x80001000:0x80002000" gives
// begin 0x80001000 and end 0x80002000. A missing half or a second colon reaches word() as part of
// a number's text.
board::address_range range(const std::string& option, const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw CLI::ValidationError(option + " wants LO:HI, not '" + text + "'");
    board::address_range r{word(option, text.substr(0, colon)),
                           word(option, text.substr(colon + 1))};
    // The end is exclusive, so LO equal to HI covers no byte and is refused along with a reversed
    // pair. The largest HI is 0xFFFFFFFF, which leaves the very last byte of the address space
    // outside any range.
    if (r.end <= r.begin)
        throw CLI::ValidationError(option + " " + text + " is empty: HI must exceed LO");
    return r;
}

// The longest time limit: far below what the deadline's clock can count, about 11.6 days.
constexpr double max_seconds_limit = 1'000'000;

// What the command line asks for: config goes to run_board(), while the remaining fields are used
// by main() alone. An empty path string means that the option was not given, and main() tests for
// that before it reserves or writes a file.
struct command {
    board::board_config config;
    std::string elf;
    std::string report, console;
    std::vector<std::string> empty_dumps; // --dump ADDR 0 FILE: an empty file, memory untouched
    std::string symbols;
    std::string profile; // instructions per symbol and per address
};

// Registers every option with a callback or a target inside c, then lets line.parse() fill them.
// The callbacks hold references into c and to quiet, so they must run before this function
// returns. Their checks throw CLI::ValidationError, which turns a bad value into a usage error.
command parse(int argc, char** argv) {
    command c;
    board::board_config& config = c.config;
    config.live_console = true;
    host::command_line line("mt7621-board", description, footer);
    CLI::App& app = line.app();
    // Registers an option that takes one 32-bit word. The name is captured by value because the
    // callback outlives this lambda's parameters; target is captured by reference and must be a
    // field of config, which lives until parsing is done.
    const auto number = [&](const std::string& name, std::uint32_t& target, const char* help) {
        app.add_option_function<std::string>(
               name, [name, &target](const std::string& text) { target = word(name, text); }, help)
            ->type_name("WORD");
    };
    app.add_option("ELF", c.elf, "the executable to boot")->required();
    number("--ram", config.ram_mib, "RAM at physical 0 in MiB (default 256)");
    app.add_option_function<std::vector<std::string>>(
           "--args",
           [&](const std::vector<std::string>& words) {
               // CLI11 lets the last use of the option fall short at the end of the line.
               if (words.size() % 4 != 0) throw CLI::ValidationError("--args wants 4 values");
               // A repeated --args keeps its last four words.
               for (int k = 0; k < 4; k++)
                   config.args[k] = word("--args", words[words.size() - 4 + k]);
           },
           "a0-a3 at entry (default 0x12345678 0x9abcdef0 0x0fedcba9 0x87654321)")
        ->expected(4)
        ->allow_extra_args(false)
        ->type_name("WORD");
    number("--status", config.status,
           "Status at entry (default 0x0040fc1f: BEV, IM7-IM2, bits 0-4)");
    // config.place_at stays without a value unless this option is used; main() relies on that when
    // it picks the address range for the profile.
    app.add_option_function<std::string>(
           "--place-at",
           [&](const std::string& text) {
               config.place_at = word("--place-at", text);
               // The firmware enters at the load address, and MIPS fetches whole words.
               if (*config.place_at % 4 != 0)
                   throw CLI::ValidationError("--place-at " + text +
                                              " is not on a word boundary (a multiple of 4)");
           },
           "load and enter the image at ADDR (a multiple of 4) instead of its own address")
        ->type_name("ADDR");
    // config.ram_fill has two states: no value selects the address-dependent pattern, and a value
    // is written to every word. "zero" is therefore the value 0 and not the absence of one;
    // swapping the two would bring the pattern back. A later "pattern" also undoes an earlier
    // word.
    app.add_option_function<std::string>(
           "--ram-fill",
           [&](const std::string& text) {
               if (text == "pattern")
                   config.ram_fill.reset();
               else if (text == "zero")
                   config.ram_fill = 0;
               else
                   config.ram_fill = word("--ram-fill", text);
           },
           "every RAM word before loading: pattern (default, as after a warm reset), zero or WORD")
        ->type_name("FILL");
    app.add_option("--symbols", c.symbols,
                   "the linked image whose symbols place boot_main, stack_top and the zeroed area "
                   "(default: loader.linked beside the ELF, if there)")
        ->type_name("FILE");
    number("--link-base", config.link_base, "where the image's copy runs (default 0x82000000)");
    number("--kernel-entry", config.kernel_entry, "the kernel's entry (default 0x80001000)");
    app.add_flag("--stop-at-kernel", config.stop_at_kernel,
                 "end the run when the kernel is entered");
    number("--uart-busy", config.uart_busy, "LSR bit 6 reads clear N times after each THR store");
    // Both options differ only in the list they fill, so one loop registers them. The callback
    // copies name and the pointer ranges, since the loop variables are gone when parsing starts;
    // the pointer leads into config, which is still there.
    for (const auto& [name, ranges, help] :
         {std::tuple{"--forbid-read", &config.forbid_read, "a read of [LO, HI) is a violation"},
          std::tuple{"--forbid-write", &config.forbid_write,
                     "a write to [LO, HI) is a violation"}}) {
        // TakeAll hands over the texts of all uses together, and each becomes one more entry in
        // the list. Every entry goes through range(), so an empty interval never gets into config.
        app.add_option_function<std::vector<std::string>>(
               name,
               [name, ranges](const std::vector<std::string>& texts) {
                   for (const std::string& text : texts)
                       ranges->push_back(range(name, text));
               },
               std::string(help) + " (repeatable)")
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->type_name("LO:HI");
    }
    app.add_option_function<std::string>(
           "--max-seconds",
           [&](const std::string& text) {
               char* end = nullptr;
               // strtod leaves end at the first character it did not read: "12s" stops at the s
               // and is refused, as is a text with no number at all. The range tests are written
               // as negated comparisons because any comparison with nan is false; "value <= 0"
               // would let nan through. "1e6" is just accepted, being equal to the limit.
               config.max_seconds = std::strtod(text.c_str(), &end);
               // Also refuses inf and nan, which strtod reads, and sizes the clock cannot hold.
               if (end == text.c_str() || *end || !(config.max_seconds > 0) ||
                   !(config.max_seconds <= max_seconds_limit))
                   throw CLI::ValidationError(
                       "--max-seconds wants a number of seconds above 0 and at most 1000000, "
                       "not '" +
                       text + "'");
           },
           "time limit in seconds, above 0 and at most 1000000 (default 60); a larger value, inf "
           "or nan is a usage error")
        ->type_name("S");
    app.add_flag("--count-insns", config.count_insns, "count the instructions executed");
    app.add_option("--profile", c.profile,
                   "instructions per symbol (of the linked image, as for the start-up check) and "
                   "per address, into FILE")
        ->type_name("FILE");
    app.add_option("--report", c.report, "the result as JSON")->type_name("FILE");
    app.add_option("--console", c.console, "the console bytes, raw")->type_name("FILE");
    // Repeated uses arrive as one flat list that is cut into groups of three. "--dump 0x80001000
    // 16 a --dump 0x80002000 0 b" gives six words: i = 0 adds a 16-byte request for a to
    // config.dumps, and i = 3 puts b into empty_dumps. Even with a length of 0 the address must be
    // a valid number.
    app.add_option_function<std::vector<std::string>>(
           "--dump",
           [&](const std::vector<std::string>& words) {
               if (words.size() % 3 != 0) throw CLI::ValidationError("--dump wants 3 values");
               for (std::size_t i = 0; i + 3 <= words.size(); i += 3) {
                   const std::uint32_t address = word("--dump", words[i]);
                   const std::uint32_t length = word("--dump", words[i + 1]);
                   if (length == 0)
                       c.empty_dumps.push_back(words[i + 2]);
                   else
                       config.dumps.push_back({address, length, words[i + 2]});
               }
           },
           "ADDR LEN FILE: memory at the end (repeatable); LEN 0 writes an empty FILE and "
           "reads no memory")
        ->expected(3)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("ARG");
    bool quiet = false;
    app.add_flag("--quiet", quiet, "no live console on stdout");
    // All callbacks run inside this call, so quiet and the fields of c have their final values
    // only after it.
    line.parse(argc, argv);
    config.live_console = !quiet;
    config.elf_name = c.elf;
    return c;
}

// Gives the phrase for how the run ended. A halt is worded by whether the kernel had been entered,
// because the same ending covers both cases and their exit statuses differ.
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

// Prints the outcome to stderr, so that stdout carries nothing but the console. A fault after the
// hand-over has its own form with two addresses, the kernel's entry and the place where it
// stopped; every other ending has one address, with the fault's text added only when the run ended
// in a fault.
void print_summary(const board::board_result& result) {
    if (result.kernel_fault)
        std::fprintf(stderr,
                     "mt7621-board: entered the kernel at 0x%08x after %llu instructions, then it "
                     "stopped at 0x%08x: %s; %.2f s; %llu violation%s",
                     result.at_handover.pc,
                     static_cast<unsigned long long>(result.at_handover.instructions),
                     result.kernel_fault->pc, result.kernel_fault->fault.c_str(), result.seconds,
                     static_cast<unsigned long long>(result.violation_count),
                     result.violation_count == 1 ? "" : "s");
    else
        std::fprintf(stderr, "mt7621-board: %s at 0x%08x%s%s after %.2f s; %llu violation%s",
                     describe(result), result.pc, result.end == board::ending::fault ? ": " : "",
                     result.end == board::ending::fault ? result.fault.c_str() : "", result.seconds,
                     static_cast<unsigned long long>(result.violation_count),
                     result.violation_count == 1 ? "" : "s");
    // The total is optional: without a value the clause is left out, so a missing count is not
    // shown as zero.
    if (result.instructions)
        std::fprintf(stderr, "; %llu instructions",
                     static_cast<unsigned long long>(*result.instructions));
    std::fputc('\n', stderr);
    // Lists at most ten violations, while the count printed above comes from violation_count. With
    // 25 recorded, the summary says 25 and ten lines follow.
    for (std::size_t i = 0; i < result.violations.size() && i < 10; i++)
        std::fprintf(stderr, "mt7621-board: violation %s at 0x%08x, pc 0x%08x\n",
                     board::violation_name(result.violations[i].kind), result.violations[i].address,
                     result.violations[i].pc);
}

// Whether the linked image beside an executable is the one it wraps: the same bytes in their
// first loadable segments. A loader.linked left by another build would give false violations.
bool same_image(const std::vector<std::uint8_t>& elf, const std::vector<std::uint8_t>& linked) {
    // An ELF error in either file counts as "not the same image". A damaged loader.linked thus
    // only switches off the start-up check in main(), where an error passed on would end the
    // program.
    try {
        const host::elf_image a = host::read_elf(elf, "ELF");
        const host::elf_image b = host::read_elf(linked, "loader.linked");
        return a.segments.front().bytes == b.segments.front().bytes;
    } catch (const host::elf_error&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    command c = parse(argc, argv);
    board::board_config& config = c.config;

    // Each output's temporary is made before the boot, so that a path that cannot be written
    // costs no boot and leaves nothing behind (the targets stay as they were).
    host::output_transaction outputs;
    // The paths reserved here must be the ones written after the boot, under the same conditions.
    // A new output option needs both a reserve() here and a write() below.
    try {
        if (!c.report.empty()) outputs.reserve(c.report);
        if (!c.console.empty()) outputs.reserve(c.console);
        if (!c.profile.empty()) outputs.reserve(c.profile);
        for (const board::dump_request& dump : config.dumps)
            outputs.reserve(dump.path);
        // These paths get no write() later: reserving and committing them is all that an empty
        // file takes.
        for (const std::string& path : c.empty_dumps)
            outputs.reserve(path);
    } catch (const host::file_error& error) {
        std::fprintf(stderr, "mt7621-board: %s\n", error.what());
        return exit_usage;
    }

    board::board_result result;
    std::string profile_listing;
    try {
        config.elf = host::read_file(c.elf);
        std::string symbols = c.symbols;
        host::bytes linked_elf;
        // For "build/loader" this is "build/loader.linked". For a bare file name the parent path
        // is empty, and the lookup happens in the current directory.
        const std::filesystem::path beside =
            std::filesystem::path(c.elf).parent_path() / "loader.linked";
        // An image named with --symbols is used without the comparison that a loader.linked found
        // by itself must pass. When that comparison fails, symbols stays empty and the boot goes
        // on without the start-up check.
        if (!symbols.empty()) {
            linked_elf = host::read_file(symbols);
        } else if (std::filesystem::is_regular_file(beside)) {
            linked_elf = host::read_file(beside);
            if (same_image(config.elf, linked_elf))
                symbols = beside;
            else
                std::fprintf(stderr,
                             "mt7621-board: %s holds another image than %s, so start-up is not "
                             "checked; give --symbols the linked image of this one\n",
                             beside.c_str(), c.elf.c_str());
        }
        // Stays empty when there is no linked image. The profile still works then, but all its
        // instructions are listed under "?".
        std::map<std::string, std::uint32_t> linked;
        if (!symbols.empty()) {
            linked = host::read_elf_symbols(linked_elf, symbols);
            config.startup = board::startup_layout_of(linked, symbols);
        }
        // config.profile points at this local, so the run and the listing both have to happen
        // inside this block. Only the finished text in profile_listing outlives it.
        board::instruction_profile profile;
        if (!c.profile.empty()) config.profile = &profile;
        result = board::run_board(config);
        // The range from the load address on is counted as if it ran at link_base. With --place-at
        // 0x80100000 and the default link base, an instruction at 0x80100040 is looked up as
        // 0x82000040, provided that offset is below reserve_size.
        if (!c.profile.empty())
            profile_listing =
                board::profile_listing(profile.per_pc(), board::code_symbols(linked),
                                       {config.place_at.value_or(board::default_kernel_entry),
                                        board::reserve_size, config.link_base});
    } catch (const std::runtime_error& error) {
        // The file cannot be read (host::file_error), is no bootable ELF (host::elf_error), or the
        // board cannot be set up as asked (board::board_error). Nothing was made: the targets
        // stay as they were.
        outputs.release();
        std::fprintf(stderr, "mt7621-board: %s\n", error.what());
        return exit_usage;
    }
    // stdout may be buffered while the summary goes to stderr; flushing here puts the console's
    // last bytes ahead of it.
    if (config.live_console) std::fflush(stdout);

    // Nothing is committed until every write has gone through. If one fails, the exit status is
    // the usage error's and no summary is printed, although the boot itself has run.
    try {
        if (!c.report.empty()) outputs.write(c.report, board::report_json(result));
        if (!c.console.empty()) outputs.write(c.console, result.console);
        if (!c.profile.empty()) outputs.write(c.profile, profile_listing);
        // result.dumps runs parallel to config.dumps: entry i holds the bytes for request i.
        for (std::size_t i = 0; i < config.dumps.size(); i++)
            outputs.write(config.dumps[i].path, result.dumps[i]);
        outputs.commit();
    } catch (const host::file_error& error) {
        std::fprintf(stderr, "mt7621-board: %s\n", error.what());
        return exit_usage;
    }

    print_summary(result);
    return result.exit_status();
}
