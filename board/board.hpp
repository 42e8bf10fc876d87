// The emulated MT7621 board: one run of an ELF executable on a MIPS32r2 little-endian processor
// (Unicorn), with RAM, the UART, a model of the caches and the watchdogs, entered the way the boot
// firmware would. The mt7621-board command and the board tests call run_board().
//
//   physical 0x0000'0000  RAM (ram_mib MiB), reached through KSEG0 (0x8000'0000 + physical)
//   physical 0x1E00'0C00  UART THR, 0x1E00'0C14 LSR, reached through KSEG1 (0xBE00'0C00, ...)
//
// Addresses in this interface are the virtual ones the program uses, unless a name says physical.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/layout.h"

namespace board {

class instruction_profile;

// What the firmware leaves in Status: BEV (exception vectors in the boot ROM), interrupt mask bits
// IM7..IM2, and bits 0-4 (IE, EXL, ERL, KSU) set, which the loader must clear. CU0 is clear.
constexpr std::uint32_t default_status = ST0_BEV | ST0_IM_HW | ST0_KSU | ST0_ERL | ST0_EXL | ST0_IE;
static_assert(default_status == 0x0040'FC1F);
constexpr std::array<std::uint32_t, 4> default_args = {0x1234'5678, 0x9ABC'DEF0, 0x0FED'CBA9,
                                                       0x8765'4321};
// Every other general register n (1..31 but a0-a3) starts as gpr_filler + n * 0x0101, so that a
// value the program did not set is recognisable, and sp and ra lead nowhere.
constexpr std::uint32_t gpr_filler = 0x5EED'0000;
// The loader's layout: where it runs, where the kernel starts, the reserve its copy fills.
constexpr std::uint32_t default_link_base = LINK_BASE;
constexpr std::uint32_t default_kernel_entry = LOAD_ADDRESS;
constexpr std::uint32_t reserve_size = RESERVE_SIZE;
constexpr std::uint32_t cache_line = CACHE_LINE_SIZE;

// The word that RAM holds at a physical address (a multiple of 4) before anything is loaded: a
// 32-bit mix of the address, so that no two places look alike and a copy is told from the
// original. Bytes are the word's, little-endian.
constexpr std::uint32_t ram_pattern_word(std::uint32_t physical_address) {
    std::uint32_t x = physical_address * 0x9E37'79B1u + 0x7F4A'7C15u;
    x ^= x >> 16;
    x *= 0x85EB'CA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2'AE35u;
    x ^= x >> 16;
    return x;
}

// A range of addresses, half-open: begin is in it, end is not.
struct address_range {
    std::uint32_t begin;
    std::uint32_t end;
};

// Where the loader's start-up leaves things, as link addresses from the linked image's symbols:
// what the board holds start-up to when boot_main is entered. The relocation copy, when startup
// runs away from the link base, is [link base, zeroed area's start).
struct startup_layout {
    std::uint32_t boot_main;
    std::uint32_t stack_top; // sp at boot_main's entry is 16 bytes below it
    address_range zeroed_area;
};

// The layout from a symbol table holding boot_main, stack_top, zeroed_area_start and
// zeroed_area_end; throws board_error naming `name` and the first symbol missing.
startup_layout startup_layout_of(const std::map<std::string, std::uint32_t>& symbols,
                                 const std::string& name);

struct dump_request {
    std::uint32_t address;
    std::uint32_t length;
    std::string path; // the command writes it; run_board() only returns the bytes
};

struct board_config {
    std::vector<std::uint8_t> elf; // the executable's bytes
    std::string elf_name = "ELF";  // for messages
    std::uint32_t ram_mib = 256;
    // What every RAM word holds before the firmware loads the program: ram_pattern_word() of its
    // address unless set, like RAM after a warm reset, which nobody clears.
    std::optional<std::uint32_t> ram_fill;
    std::array<std::uint32_t, 4> args = default_args;
    std::uint32_t status = default_status;
    std::optional<std::uint32_t> place_at; // load and enter the image here instead
    std::uint32_t link_base = default_link_base;
    std::uint32_t kernel_entry = default_kernel_entry;
    bool stop_at_kernel = false;
    std::uint32_t uart_busy = 0; // LSR bit 6 reads clear this many times after each store
    // Watchdogs, until the kernel is entered: from then on memory is the kernel's.
    std::vector<address_range> forbid_read;
    std::vector<address_range> forbid_write;
    double max_seconds = 60;
    bool count_insns = false;
    bool live_console = false; // echo each character to stdout as it is sent
    std::vector<dump_request> dumps;
    // When given, start-up is checked at boot_main's entry: sp, the zeroed area, and that nothing
    // else in RAM changed but the relocation copy.
    std::optional<startup_layout> startup;
    instruction_profile* profile = nullptr; // counts every block executed, when set
};

enum class ending {
    kernel_entered, // stopped at the kernel's entry (stop_at_kernel), or the kernel faulted after
                    // it
    halted,         // a branch to itself: before or after the kernel was entered
    time_limit,
    fault, // an exception or a bad access the engine could not carry out
};

enum class violation_kind {
    not_written_back,            // a line stored to and executed without Hit_Writeback_Inv_D
    not_invalidated,             // written back, executed without Hit_Invalidate_I after it
    invalidate_before_writeback, // Hit_Invalidate_I on a line whose stores were not written back
    uart_access,                 // in the UART's page: not a 32-bit THR store or LSR load
    uart_store_while_busy,       // a THR store while LSR bit 6 is clear
    forbidden_read,
    forbidden_write,
    // At boot_main's entry (board_config::startup):
    boot_main_stack_pointer, // sp is not the stack's top less 16; the address is sp
    zeroed_area_not_zero,    // a word of the zeroed area that is not 0
    startup_stray_write,     // the first word of a run that changed outside copy and zeroed area
};

struct violation {
    violation_kind kind;
    std::uint32_t address; // the line, the device register or the first byte accessed
    std::uint32_t pc;      // the instruction; for the line checks, where execution entered
};

struct handover {
    std::uint32_t pc = 0;
    std::array<std::uint32_t, 4> a{};
    std::uint32_t sp = 0;
    std::uint32_t ra = 0;
    std::uint32_t status = 0;
    std::optional<std::uint32_t> cause; // the last value written; unknown if never written
    std::uint64_t instructions = 0;     // executed before the entry
};

// A fault met once the kernel was entered: the kernel's, not the loader's.
struct fault_in_kernel {
    std::uint32_t pc;
    std::string fault; // what the engine met
};

struct cp0_value {
    bool written = false;
    std::uint32_t value = 0;
};

// Coprocessor 0 as the program last wrote it: the engine runs no timer, so the written values are
// what counts.
struct cp0_state {
    cp0_value status, cause, count, compare, watch_lo, watch_hi;
};

struct cp0_write {
    unsigned reg;
    unsigned sel;
    std::uint32_t value;
    std::uint32_t pc;
};

// One character sent, with the LSR reads around it: before, since the previous character was
// seen complete (or since the start); after, from its store up to and including the first read
// that showed the transmitter empty again.
struct uart_char {
    std::uint8_t byte;
    std::uint32_t reads_before;
    std::uint32_t reads_after;
};

struct cache_op_count {
    std::uint64_t count = 0;
    std::uint32_t first_line = 0; // lowest line address touched
    std::uint32_t last_line = 0;  // highest
};

struct region_cache_ops {
    cache_op_count writeback_inv_d; // Hit_Writeback_Inv_D, op 0x15
    cache_op_count invalidate_i;    // Hit_Invalidate_I, op 0x10
    std::uint64_t other = 0;        // any other cache op
};

enum class code_place { load, link, kernel, other };

struct sync_event {
    std::uint32_t pc;
    code_place where; // the loaded image, its copy at the link base, the kernel, elsewhere
};

constexpr std::size_t max_recorded_events = 1000;

struct board_result {
    ending end = ending::fault;
    std::uint32_t pc = 0; // where it ended: the spin, the kernel's entry, the fault
    std::string fault;    // what the engine met, for ending::fault
    double seconds = 0;

    bool kernel_entered = false;
    handover at_handover; // valid when kernel_entered
    // A fault after the hand-over ends the run as ending::kernel_entered, with pc the kernel's
    // entry; what the kernel then met is kept here.
    std::optional<fault_in_kernel> kernel_fault;

    cp0_state cp0;
    std::vector<cp0_write> cp0_writes; // every MTC0 in order (at most max_recorded_events)

    std::string console; // the bytes sent, in order
    std::vector<uart_char> chars;
    std::uint32_t trailing_lsr_reads = 0; // after the last character was complete

    // Lines of the image's copy [link_base, copy_end), of the kernel [kernel_entry, link_base),
    // and of any other address.
    address_range copy_region{};
    address_range kernel_region{};
    region_cache_ops cache_copy, cache_kernel, cache_other;
    std::vector<sync_event> syncs;

    std::vector<violation> violations; // the first max_recorded_events of them
    std::uint64_t violation_count = 0;

    std::optional<std::uint64_t> instructions; // with count_insns

    std::vector<std::vector<std::uint8_t>> dumps; // one per dump_request

    // 0 kernel entered (whatever the kernel did next, a fault included), 1 halted without, 2 time
    // limit, 3 fault before the hand-over; 4 replaces 0 and 1 when any violation was seen.
    int exit_status() const;
};

// A refusal: a bad executable or configuration. what() is one line saying what to do.
struct board_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

board_result run_board(const board_config& config);

const char* ending_name(ending value);
const char* violation_name(violation_kind value);
const char* code_place_name(code_place value);

std::string report_json(const board_result& result);

} // namespace board
