// Board tests: our own small MIPS programs (tests/board/programs) and the demo kernel, run on the
// emulated board through run_board(); the ELF refusals; and the command's exit status and report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "board/board.hpp"
#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/process.hpp"

namespace {

using board::violation_kind;

using host::read_file; // the programs and the demo kernel are built with the tests

std::string program(const std::string& name) {
    return std::string(BOARD_PROGRAMS) + "/" + name + ".elf";
}

// Settings shared by most runs here: 64 MiB of RAM reaches up to 0x84000000, so the copies at
// 0x82000000, 32 MiB in, lie inside it. The path doubles as the name that an ELF refusal puts
// before its message.
board::board_config config_for(const std::string& path) {
    board::board_config config;
    config.elf = read_file(path);
    config.elf_name = path;
    config.ram_mib = 64;
    config.max_seconds = 20;
    return config;
}

// Runs one program with the shared settings after tweak has changed them. tweak is a plain
// function pointer, so a lambda given here can capture nothing; a test that needs its local values
// in the settings builds the config itself and calls board::run_board.
board::board_result run(
    const std::string& name, void (*tweak)(board::board_config&) = [](board::board_config&) {}) {
    board::board_config config = config_for(program(name));
    tweak(config);
    return board::run_board(config);
}

// One row of a wanted violation list. The address is the memory concerned and pc is the
// instruction charged with it, which can be far apart: a stale line at 0x82000040 is charged to
// 0x82000100, where the copy starts to run.
struct expected_violation {
    violation_kind kind;
    std::uint32_t address;
    std::optional<std::uint32_t> pc; // none: somewhere in the loaded program
};

// Compares the lists in order, so the rows must stand in the order in which the run reports them.
// An empty list asks for a run without violations.
void expect_violations(const board::board_result& result,
                       const std::vector<expected_violation>& expected) {
    // A failed ASSERT leaves only this helper and the calling test goes on. It has to come before
    // the loop, which indexes both lists by the expected size.
    ASSERT_EQ(result.violations.size(), expected.size());
    EXPECT_EQ(result.violation_count, expected.size());
    for (std::size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        // Names are compared instead of enum values, so that a failure prints readable kinds. The
        // std::string on one side makes this a comparison of text.
        EXPECT_EQ(board::violation_name(result.violations[i].kind),
                  std::string(board::violation_name(expected[i].kind)));
        EXPECT_EQ(result.violations[i].address, expected[i].address);
        if (expected[i].pc) {
            EXPECT_EQ(result.violations[i].pc, *expected[i].pc);
        } else {
            // Without an exact pc, any instruction in the 256 bytes from the load address
            // 0x80001000 will do; 0x80001100 itself is already outside.
            EXPECT_GE(result.violations[i].pc, 0x8000'1000u);
            EXPECT_LT(result.violations[i].pc, 0x8000'1100u);
        }
    }
}

// The command with arguments: its exit status, and its standard error in err.
int command_status(const std::vector<std::string>& arguments, std::string& err) {
    std::vector<std::string> argv{MT7621_BOARD};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const host::process_result run = host::run_process(argv);
    err = run.err;
    return run.exit_status;
}

// The copy runs from 0x82000100; the mishandled line is the third, 0x82000040.
constexpr std::uint32_t copy_spin = 0x8200'0100;
constexpr std::uint32_t bad_line = 0x8200'0040;

struct self_copy_case {
    const char* program;
    int exit_status;
    std::vector<expected_violation> violations;
};

TEST(BoardCacheModel, SelfCopyAndItsCacheMaintenance) {
    // Exit statuses, as the tests in this file use them: 0 for an entered kernel, 1 for a halt
    // without one, 2 for the time limit, 3 for a fault, 4 for violations and 64 for a refused
    // command. In the rows below, a missing data write-back shows twice, at the instruction line's
    // invalidation and again when the copy runs. With the two operations swapped, memory is up to
    // date by then, but the instruction line was not invalidated after the write-back, so the
    // second violation is not_invalidated.
    const self_copy_case cases[] = {
        {"self_copy", 1, {}},
        {"self_copy_missing_i", 4, {{violation_kind::not_invalidated, bad_line, copy_spin}}},
        {"self_copy_missing_d",
         4,
         {{violation_kind::invalidate_before_writeback, bad_line, std::nullopt},
          {violation_kind::not_written_back, bad_line, copy_spin}}},
        {"self_copy_i_before_d",
         4,
         {{violation_kind::invalidate_before_writeback, bad_line, std::nullopt},
          {violation_kind::not_invalidated, bad_line, copy_spin}}},
    };
    for (const self_copy_case& c : cases) {
        SCOPED_TRACE(c.program);
        board::board_result result = run(c.program);
        EXPECT_EQ(board::ending_name(result.end), std::string("halted"));
        EXPECT_EQ(result.pc, copy_spin);
        EXPECT_FALSE(result.kernel_entered);
        EXPECT_EQ(result.exit_status(), c.exit_status);
        expect_violations(result, c.violations);

        const board::region_cache_ops& ops = result.cache_copy;
        // These checks have to hold for the faulty programs too, so the count has only a floor.
        // The first and last lines can be exact because the mishandled line is the third, inside
        // the range. OneLineEachForACorrectCopy checks the exact count.
        EXPECT_GT(ops.writeback_inv_d.count, 4u);
        EXPECT_EQ(ops.writeback_inv_d.first_line, 0x8200'0000u);
        EXPECT_EQ(ops.invalidate_i.first_line, 0x8200'0000u);
        EXPECT_EQ(ops.invalidate_i.last_line, ops.writeback_inv_d.last_line);
        // Cache operations are tallied by region: work on the copy at 0x82000000 must not show up
        // in the kernel's tally, which the handover program fills instead.
        EXPECT_EQ(result.cache_kernel.writeback_inv_d.count, 0u);
        ASSERT_EQ(result.syncs.size(), 1u);
        EXPECT_EQ(result.syncs[0].where, board::code_place::load);
    }
}

TEST(BoardCacheModel, OneLineEachForACorrectCopy) {
    board::board_config config = config_for(program("self_copy"));
    std::vector<std::uint8_t> elf = config.elf;
    // The image itself, from its one segment at file offset 0x1000 (the programs' link map).
    std::uint32_t filesz;
    // The 32-bit ELF header is 0x34 bytes long and the first program header follows it here; the
    // segment's file size is 16 bytes into that entry. The bytes are taken in host order, so this
    // needs a little-endian host.
    std::memcpy(&filesz, elf.data() + 0x34 + 16, 4);
    // The dump goes 64 bytes beyond the image, so that the checks below also see the memory just
    // after the copy.
    config.dumps = {{0x8200'0000, filesz + 64, ""}};
    board::board_result result = board::run_board(config);

    // Rounded up to whole lines: an image of 33 bytes needs (33 + 31) / 32 = 2 lines, the last one
    // at 0x82000020. An equal count for both caches means that no line was skipped or done twice
    // within that span.
    std::uint32_t lines = (filesz + 31) / 32;
    EXPECT_EQ(result.cache_copy.writeback_inv_d.count, lines);
    EXPECT_EQ(result.cache_copy.invalidate_i.count, lines);
    EXPECT_EQ(result.cache_copy.writeback_inv_d.last_line, 0x8200'0000u + (lines - 1) * 32);

    // The copy holds the image; past it, RAM still holds its starting pattern.
    const std::vector<std::uint8_t>& copy = result.dumps.at(0);
    EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + filesz, elf.begin() + 0x1000));
    // The copy loop moves whole words, so up to three bytes after the image may belong to its last
    // word. The check starts at the next word boundary: a size of 0x121 gives 0x124. The pattern
    // is looked up by physical address, hence 0x02000000 and not 0x82000000.
    for (std::uint32_t offset = (filesz + 3) & ~3u; offset < filesz + 64; offset += 4) {
        std::uint32_t word;
        std::memcpy(&word, copy.data() + offset, 4);
        EXPECT_EQ(word, board::ram_pattern_word(0x0200'0000u + offset)) << offset;
    }
}

TEST(BoardHandover, KernelEntryRecordsTheRegisters) {
    // This kernel spins at its own entry, so the run ends as halted with pc at 0x80001000, and the
    // status is still 0 because the kernel was entered.
    board::board_result result = run("handover");
    EXPECT_TRUE(result.kernel_entered);
    EXPECT_EQ(board::ending_name(result.end), std::string("halted"));
    EXPECT_EQ(result.pc, 0x8000'1000u);
    EXPECT_EQ(result.exit_status(), 0);
    expect_violations(result, {});
    const board::handover& h = result.at_handover;
    EXPECT_EQ(h.pc, 0x8000'1000u);
    EXPECT_EQ(h.a, board::default_args);
    EXPECT_EQ(h.sp, 0x80F0'0000u);
    // Registers start out as the filler plus their number times 0x0101. Register 31 is ra, so this
    // expects it to reach the kernel with its starting value, the filler plus 0x1F1F.
    EXPECT_EQ(h.ra, board::gpr_filler + 31 * 0x0101);
    EXPECT_EQ(h.status, board::default_status);
    EXPECT_FALSE(h.cause.has_value());
    EXPECT_EQ(result.cache_kernel.writeback_inv_d.count, 1u);
    EXPECT_EQ(result.cache_kernel.invalidate_i.first_line, 0x8000'1000u);

    // With stop_at_kernel the run ends at the jump itself. The pc and the status are the same as
    // for the spinning kernel; only the ending tells the two apart.
    board::board_result stopped =
        run("handover", [](board::board_config& c) { c.stop_at_kernel = true; });
    EXPECT_EQ(board::ending_name(stopped.end), std::string("kernel_entered"));
    EXPECT_EQ(stopped.pc, 0x8000'1000u);
    EXPECT_EQ(stopped.exit_status(), 0);

    // A violation outranks the entered kernel: the hand-over happened, yet the status is 4 and not
    // 0.
    board::board_result unsynced = run("handover_unsynced");
    EXPECT_TRUE(unsynced.kernel_entered);
    EXPECT_EQ(unsynced.exit_status(), 4);
    expect_violations(unsynced, {{violation_kind::not_written_back, 0x8000'1000, 0x8000'1000}});
}

// busy is how many status reads after a store still answer busy, so a waiting program needs busy +
// 1 reads: 1 for 0 and 4 for 3. Each entry of chars is the character, the reads before its store
// and the reads after it. A read counts for one character only: in uart_no_wait the poll after 'o'
// leaves the next store with 0 reads before it.
struct uart_case {
    const char* program;
    std::uint32_t busy;
    const char* console;
    std::vector<board::uart_char> chars;
    std::vector<expected_violation> violations;
};

TEST(BoardUart, StoresPollsAndTheirFaults) {
    constexpr std::uint32_t thr = 0xBE00'0C00;
    // uart_no_wait stores its second 'k' without polling. With busy 0 that passes; with busy 3 the
    // first 'k' is still being sent and the store is a violation. In the faulty rows the character
    // still reaches the console, so a violation does not suppress the output.
    const uart_case cases[] = {
        {"uart_store", 0, "ok", {{'o', 1, 1}, {'k', 1, 1}}, {}},
        {"uart_store", 3, "ok", {{'o', 1, 4}, {'k', 1, 4}}, {}},
        {"uart_no_wait", 0, "okk", {{'o', 1, 1}, {'k', 0, 0}, {'k', 0, 1}}, {}},
        {"uart_no_wait",
         3,
         "okk",
         {{'o', 1, 4}, {'k', 0, 0}, {'k', 0, 4}},
         {{violation_kind::uart_store_while_busy, thr, 0x8000'1064}}},
        {"uart_byte_store",
         0,
         "ok",
         {{'o', 1, 1}, {'k', 1, 1}},
         {{violation_kind::uart_access, thr, 0x8000'1060}}},
    };
    for (const uart_case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " busy " + std::to_string(c.busy));
        board::board_config config = config_for(program(c.program));
        config.uart_busy = c.busy;
        board::board_result result = board::run_board(config);
        EXPECT_EQ(board::ending_name(result.end), std::string("halted"));
        EXPECT_EQ(result.pc, 0x8000'10A0u);
        EXPECT_EQ(result.console, c.console);
        // The counts must agree before the loop below may index result.chars.
        ASSERT_EQ(result.chars.size(), c.chars.size());
        for (std::size_t i = 0; i < c.chars.size(); i++) {
            EXPECT_EQ(result.chars[i].byte, c.chars[i].byte) << i;
            EXPECT_EQ(result.chars[i].reads_before, c.chars[i].reads_before) << i;
            EXPECT_EQ(result.chars[i].reads_after, c.chars[i].reads_after) << i;
        }
        expect_violations(result, c.violations);
        EXPECT_EQ(result.exit_status(), c.violations.empty() ? 1 : 4);
    }
}

TEST(BoardEndings, FaultsNameTheInstruction) {
    struct fault_case {
        const char* name;
        const char* words;
        std::uint32_t pc;
    };
    // words is a piece of the fault's message and pc is the address it must name. 0x80001032 is
    // two bytes past a word boundary, which is what makes that jump fail.
    const fault_case cases[] = {
        {"fault_unmapped_load", "0xbf000000", 0x8000'1020},
        {"fault_overflow", "overflow", 0x8000'1020},
        {"fault_break", "break", 0x8000'1020},
        // The fetch off a word names the jump's target, not the jump.
        {"fault_misaligned_jump", "address error", 0x8000'1032},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        board::board_result result = run(c.name);
        EXPECT_EQ(board::ending_name(result.end), std::string("fault"));
        EXPECT_EQ(result.pc, c.pc);
        EXPECT_NE(result.fault.find(c.words), std::string::npos) << result.fault;
        // These faults happen in the loaded program before any kernel is entered, so they belong
        // in fault and give status 3. A fault after the jump goes to kernel_fault instead.
        EXPECT_FALSE(result.kernel_fault.has_value());
        EXPECT_EQ(result.exit_status(), 3);
    }
}

// An entry off a word faults on its first fetch, before any instruction: the firmware's entry is
// where it happened.
TEST(BoardEndings, MisalignedEntryNamesItsAddress) {
    board::board_config config = config_for(program("uart_store"));
    const std::uint32_t entry = 0x8000'1002;
    // The entry address is the 32-bit field at offset 24 of the ELF header. Only that field
    // changes, so the segment still loads and the first fetch is what fails.
    std::memcpy(config.elf.data() + 24, &entry, 4); // e_entry
    board::board_result result = board::run_board(config);
    EXPECT_EQ(board::ending_name(result.end), std::string("fault"));
    EXPECT_EQ(result.pc, entry);
    EXPECT_NE(result.fault.find("address error"), std::string::npos) << result.fault;
    EXPECT_EQ(result.exit_status(), 3);
}

// Once the loader has jumped into the kernel, a fault there is the kernel's: the run ends as an
// entered kernel, at its entry, and keeps the fault beside it.
TEST(BoardHandover, AFaultInTheKernelEndsAsEntered) {
    board::board_result result = run("handover_kernel_faults");
    EXPECT_TRUE(result.kernel_entered);
    EXPECT_EQ(board::ending_name(result.end), std::string("kernel_entered"));
    EXPECT_EQ(result.pc, 0x8000'1000u);
    EXPECT_EQ(result.exit_status(), 0);
    EXPECT_EQ(result.fault, "");
    ASSERT_TRUE(result.kernel_fault.has_value());
    EXPECT_EQ(result.kernel_fault->pc, 0x8000'1000u);
    EXPECT_NE(result.kernel_fault->fault.find("break"), std::string::npos)
        << result.kernel_fault->fault;
    // Counted up to the jump, not past it: as many as the spinning kernel's program, less the one
    // instruction fewer that stores a break instead of a branch.
    EXPECT_GT(result.at_handover.instructions, 100u);
    EXPECT_EQ(result.at_handover.instructions, run("handover").at_handover.instructions - 1);

    std::string err;
    // The command runs the same program again in its own process, and its message must hold the
    // instruction count of the run above. This relies on the count being the same from run to run.
    EXPECT_EQ(command_status({program("handover_kernel_faults"), "--quiet", "--ram", "64"}, err),
              0);
    EXPECT_NE(err.find("entered the kernel at 0x80001000 after " +
                       std::to_string(result.at_handover.instructions) +
                       " instructions, then it stopped at 0x80001000: break"),
              std::string::npos)
        << err;
}

board::startup_layout layout_of(const std::string& name) {
    return board::startup_layout_of(host::read_elf_symbols(read_file(program(name)), name), name);
}

// Start-up as boot_main receives it: sp 16 below the stack's top, the zeroed area all zero, and
// RAM outside the copy and the zeroed area as the firmware left it. Each faulty start-up is
// caught by its own violation at boot_main; zero-filled RAM would hide the half-cleared area.
TEST(BoardStartupCheck, AtBootMainsEntry) {
    // displaced places the image at 0x80001000 instead of its linked address, so the program has
    // to move itself first. An empty ram_fill keeps the starting pattern. expected is a function
    // because the addresses are known only once the symbols have been read.
    struct startup_case {
        const char* program;
        bool displaced;
        std::optional<std::uint32_t> ram_fill;
        // The violations, from the program's layout.
        std::vector<expected_violation> (*expected)(const board::startup_layout&);
    };
    const auto none = [](const board::startup_layout&) {
        return std::vector<expected_violation>{};
    };
    // Every other word of the zeroed area left as RAM held it: the second, fourth, ...
    const auto odd_words_left = [](const board::startup_layout& l) {
        std::vector<expected_violation> v;
        // For a zeroed area of 32 bytes the offsets are 4, 12, 20 and 28, which makes four
        // violations, all charged to boot_main, where the check takes place.
        for (std::uint32_t offset = 4; offset < 32; offset += 8)
            v.push_back(
                {violation_kind::zeroed_area_not_zero, l.zeroed_area.begin + offset, l.boot_main});
        return v;
    };
    const startup_case cases[] = {
        {"startup_like", true, std::nullopt, none},
        {"startup_like", false, std::nullopt, none},
        {"startup_like", true, 0u, none},
        {"startup_clear_every_other", true, std::nullopt, odd_words_left},
        {"startup_clear_every_other", false, std::nullopt, odd_words_left},
        {"startup_clear_every_other", true, 0u, none},
        {"startup_no_stack_gap", true, std::nullopt,
         [](const board::startup_layout& l) {
             // The reported address is the stack pointer found: the stack's top itself, where 16
             // below it is wanted.
             return std::vector<expected_violation>{
                 {violation_kind::boot_main_stack_pointer, l.stack_top, l.boot_main}};
         }},
        {"startup_copy_past_end", true, std::nullopt,
         [](const board::startup_layout& l) {
             // The first address after the zeroed area is where the copy went too far; the area's
             // end is exclusive.
             return std::vector<expected_violation>{
                 {violation_kind::startup_stray_write, l.zeroed_area.end, l.boot_main}};
         }},
    };
    for (const startup_case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.displaced ? " at the load address" : "") +
                     (c.ram_fill ? " in zeroed RAM" : ""));
        board::board_config config = config_for(program(c.program));
        config.startup = layout_of(c.program);
        config.ram_fill = c.ram_fill;
        if (c.displaced) config.place_at = 0x8000'1000;
        board::board_result result = board::run_board(config);
        EXPECT_EQ(board::ending_name(result.end), std::string("halted"));
        // The programs stop at boot_main, so a matching pc shows that start-up got there, also in
        // the rows with violations.
        EXPECT_EQ(result.pc, config.startup->boot_main);
        const std::vector<expected_violation> expected = c.expected(*config.startup);
        expect_violations(result, expected);
        EXPECT_EQ(result.exit_status(), expected.empty() ? 1 : 4);
    }
}

TEST(BoardStartupCheck, LayoutFromTheSymbols) {
    const board::startup_layout layout = layout_of("startup_like");
    // The mask keeps the top byte, so this asks only that boot_main is linked somewhere in
    // 0x82000000 to 0x82FFFFFF. The next two lines fix the order in memory: 32 zeroed bytes, then
    // 0x2000 bytes of stack directly above them.
    EXPECT_EQ(layout.boot_main & 0xFF00'0000, 0x8200'0000u);
    EXPECT_EQ(layout.zeroed_area.end - layout.zeroed_area.begin, 32u);
    EXPECT_EQ(layout.stack_top, layout.zeroed_area.end + 0x2000);
    try {
        // A table with boot_main alone must be refused, and the message must name both the file
        // and the symbol that it lacks.
        board::startup_layout_of({{"boot_main", 0x8200'0000}}, "x.linked");
        ADD_FAILURE() << "took a table without the stack";
    } catch (const board::board_error& error) {
        EXPECT_NE(std::string(error.what()).find("x.linked has no symbol stack_top"),
                  std::string::npos)
            << error.what();
    }
}

TEST(BoardEndings, TimeLimit) {
    board::board_result result = run("uart_store", [](board::board_config& c) {
        c.uart_busy = 0xFFFF'FFFF; // the first poll never ends
        c.max_seconds = 0.3;
    });
    EXPECT_EQ(board::ending_name(result.end), std::string("time_limit"));
    EXPECT_EQ(result.exit_status(), 2);
}

TEST(BoardWatchdogs, ForbiddenReadsAndWritesNameTheAccess) {
    // The copy loop of self_copy: lw at 0x80001014, sw at 0x80001018.
    board::board_result result = run("self_copy", [](board::board_config& c) {
        // The end of a range is exclusive: the copy goes on to read 0x80001014, and that is not
        // reported.
        c.forbid_read = {{0x8000'1010, 0x8000'1014}};
        // A single forbidden byte is enough. The word stored at 0x82000010 covers bytes 0x10 to
        // 0x13, so it touches 0x12, and the violation gives that byte by its cached address
        // although the range was set through the uncached view.
        c.forbid_write = {{0xA200'0012, 0xA200'0013}}; // the uncached view of the same RAM
    });
    expect_violations(result, {{violation_kind::forbidden_read, 0x8000'1010, 0x8000'1014},
                               {violation_kind::forbidden_write, 0x8200'0012, 0x8000'1018}});
}

TEST(BoardEndings, CountsInstructionsOnRequest) {
    // The total is left empty unless asked for, while the count at the hand-over is there without
    // this option. The bounds are loose, so that small changes to the program do not break the
    // test.
    EXPECT_FALSE(run("uart_store").instructions.has_value());
    board::board_result result =
        run("uart_store", [](board::board_config& c) { c.count_insns = true; });
    ASSERT_TRUE(result.instructions.has_value());
    EXPECT_GT(*result.instructions, 20u);
    EXPECT_LT(*result.instructions, 60u);
}

// The text has a fixed length, since %08x gives eight digits for any 32-bit value: 13 characters
// of heading, five fields of 11, four spaces and the line end make 74, which fits the buffer. The
// line ends with LF and then CR.
std::string demo_line(const std::array<std::uint32_t, 4>& a, std::uint32_t sp) {
    char text[128];
    std::snprintf(text, sizeof text, "demo kernel: a0=%08x a1=%08x a2=%08x a3=%08x sp=%08x\n\r",
                  a[0], a[1], a[2], a[3], sp);
    return text;
}

TEST(BoardDemoKernel, PrintsItsArgumentsAndChecksItsImage) {
    // The demo kernel is booted directly, with no loader to set up a stack, so it sees the
    // starting value of register 29, the filler plus 0x1D1D.
    const std::uint32_t sp = board::gpr_filler + 29 * 0x0101;
    board::board_config config = config_for(DEMO_KERNEL_ELF);
    board::board_result result = board::run_board(config);
    EXPECT_EQ(result.console, demo_line(board::default_args, sp) + "image intact\n\r");
    EXPECT_EQ(board::ending_name(result.end), std::string("halted"));
    expect_violations(result, {});

    config.args = {0, 0xFFFF'FFFF, 0x8000'1000, 0xDEAD'BEEF};
    EXPECT_EQ(board::run_board(config).console, demo_line(config.args, sp) + "image intact\n\r");

    // The stored CRC is the image's last word; any other value tells of damage.
    std::uint32_t filesz;
    std::memcpy(&filesz, config.elf.data() + 0x34 + 16, 4);
    // Flips one bit in the last byte of the segment, which is part of the stored CRC. The data
    // before it is unchanged, so the computed value stays the same and only the comparison fails.
    config.elf.at(0x1000 + filesz - 1) ^= 0x01;
    EXPECT_EQ(board::run_board(config).console, demo_line(config.args, sp) + "image corrupted\n\r");
}

// Each row damages its own copy of a bootable file in one place, so the refusal can come only from
// that change.
TEST(BoardFirmware, RefusesWhatItCannotBoot) {
    const std::vector<std::uint8_t> good = read_file(program("uart_store"));
    struct refusal {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&);
        const char* message;
    };
    // The offsets are fields of the 32-bit ELF header: class at 4, byte order at 5, file type at
    // 16 and machine at 18. Offset 0x34 is the type of the first program header. The segment's
    // data starts at 0x1000, so a file cut to 0x1004 bytes keeps four of them and the segment runs
    // past the end.
    const refusal cases[] = {
        {"text",
         [](std::vector<std::uint8_t>& e) {
             e.assign({'h', 'i', '\n'});
         },
         "not an ELF file"},
        {"64-bit", [](std::vector<std::uint8_t>& e) { e[4] = 2; }, "not a 32-bit ELF"},
        {"big-endian", [](std::vector<std::uint8_t>& e) { e[5] = 2; }, "not a little-endian ELF"},
        {"x86", [](std::vector<std::uint8_t>& e) { e[18] = 3; }, "not a MIPS ELF"},
        {"object", [](std::vector<std::uint8_t>& e) { e[16] = 1; }, "not an executable"},
        {"no PT_LOAD", [](std::vector<std::uint8_t>& e) { e[0x34] = 4; }, "no loadable segment"},
        {"truncated", [](std::vector<std::uint8_t>& e) { e.resize(0x1004); }, "outside the file"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        board::board_config config;
        config.elf = good;
        config.elf_name = "x.elf";
        config.ram_mib = 64;
        c.damage(config.elf);
        try {
            board::run_board(config);
            ADD_FAILURE() << "booted";
        } catch (const host::elf_error& error) {
            std::string message = error.what();
            // The message must start with the name from elf_name and hold no line break, since the
            // command has to refuse in one line.
            EXPECT_EQ(message.rfind("x.elf: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// The command: its exit status, one line on a refusal, and the report.
int command(const std::vector<std::string>& arguments, std::string& err) {
    return command_status(arguments, err);
}

TEST(BoardCommand, ExitStatusesAndReport) {
    std::string err;
    std::string not_elf = testing::TempDir() + "not_an_elf.txt";
    host::write_file(not_elf, std::string_view("hello\n"));
    EXPECT_EQ(command({not_elf}, err), 64);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_NE(err.find("not an ELF file"), std::string::npos) << err;

    EXPECT_EQ(command({"--no-such-option"}, err), 64);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

    std::string report = testing::TempDir() + "board_report.json";
    EXPECT_EQ(command({program("uart_store"), "--quiet", "--ram", "64", "--report", report}, err),
              1);
    const host::bytes text = host::read_file(report);
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
    EXPECT_EQ(json.at("ending"), "halted") << json;
    EXPECT_EQ(json.at("console"), "ok") << json;
    // One pair per character, the status reads before and after its store: the same numbers as the
    // uart_store row with busy 0 in BoardUart.
    EXPECT_EQ(json.at("lsr_reads"), nlohmann::json::parse("[[1,1],[1,1]]")) << json;

    EXPECT_EQ(command({program("handover"), "--quiet", "--ram", "64", "--stop-at-kernel"}, err), 0);
    EXPECT_EQ(command({program("fault_break"), "--quiet", "--ram", "64"}, err), 3);
}

const nlohmann::json read_report(const std::string& path) {
    const host::bytes text = host::read_file(path);
    return nlohmann::json::parse(text.begin(), text.end());
}

// The start-up check from the command: the layout from --symbols, the fill from --ram-fill, the
// violations and a fault in the kernel by name in the report.
TEST(BoardCommand, StartupCheckAndKernelFaultInTheReport) {
    std::string err;
    const std::string report = testing::TempDir() + "board_startup_report.json";
    const std::string no_gap = program("startup_no_stack_gap");
    EXPECT_EQ(command({no_gap, "--quiet", "--ram", "64", "--place-at", "0x80001000", "--symbols",
                       no_gap, "--report", report},
                      err),
              4)
        << err;
    nlohmann::json json = read_report(report);
    ASSERT_EQ(json.at("violations").size(), 1u) << json;
    EXPECT_EQ(json.at("violations")[0].at("kind"), "boot_main_stack_pointer") << json;
    EXPECT_NE(err.find("violation boot_main_stack_pointer"), std::string::npos) << err;

    // Without the layout nothing is checked at boot_main.
    EXPECT_EQ(command({no_gap, "--quiet", "--ram", "64", "--place-at", "0x80001000"}, err), 1);

    // The loader.linked beside the ELF gives the layout only when it holds the same image.
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "board_linked_beside";
    fs::create_directories(dir);
    // Puts the given file next to the image as loader.linked and runs the image without --symbols.
    // The directory stays between calls, so both copies must overwrite. err then holds the
    // messages of the latest call.
    const auto beside = [&](const std::string& linked) {
        fs::copy_file(no_gap, dir / "image.elf", fs::copy_options::overwrite_existing);
        fs::copy_file(linked, dir / "loader.linked", fs::copy_options::overwrite_existing);
        return command(
            {(dir / "image.elf").string(), "--quiet", "--ram", "64", "--place-at", "0x80001000"},
            err);
    };
    EXPECT_EQ(beside(no_gap), 4) << err;
    // The neighbour holds a different image, so its layout is not used: the run goes on without
    // the start-up check and ends with 1, and the message says why.
    EXPECT_EQ(beside(program("startup_clear_every_other")), 1) << err;
    EXPECT_NE(err.find("holds another image"), std::string::npos) << err;

    const std::string half_cleared = program("startup_clear_every_other");
    // The uncleared words show only if RAM did not hold zero before: the pattern and 0x5a5a5a5a
    // give 4, while zero fill hides the fault and gives 1.
    for (const auto& [fill, status] :
         {std::pair{"pattern", 4}, std::pair{"zero", 1}, std::pair{"0x5a5a5a5a", 4}}) {
        SCOPED_TRACE(fill);
        EXPECT_EQ(command({half_cleared, "--quiet", "--ram", "64", "--place-at", "0x80001000",
                           "--symbols", half_cleared, "--ram-fill", fill},
                          err),
                  status)
            << err;
    }
    // Both commands are refused with 64, one for a fill that is neither a known word nor a number,
    // the other for symbols without boot_main.
    EXPECT_EQ(command({half_cleared, "--ram-fill", "some"}, err), 64);
    EXPECT_EQ(command({half_cleared, "--symbols", program("uart_store")}, err), 64);
    EXPECT_NE(err.find("has no symbol boot_main"), std::string::npos) << err;

    EXPECT_EQ(
        command({program("handover_kernel_faults"), "--quiet", "--ram", "64", "--report", report},
                err),
        0);
    json = read_report(report);
    EXPECT_EQ(json.at("ending"), "kernel_entered") << json;
    // The kernel's fault must not look like one of the loader: fault is null, and the kernel_fault
    // object has the details, with its pc written as a hexadecimal string.
    EXPECT_EQ(json.at("fault"), nullptr) << json;
    EXPECT_EQ(json.at("kernel_fault").at("pc"), "0x80001000") << json;
    EXPECT_EQ(json.at("kernel_fault").at("fault"), "break") << json;
    EXPECT_GT(json.at("handover").at("instructions").get<std::uint64_t>(), 100u) << json;
}

} // namespace
