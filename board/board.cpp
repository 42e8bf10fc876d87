// One run of the emulated board (see board.hpp): RAM, the UART and the firmware's hand-off set up
// on a Unicorn MIPS32r2 engine, the hooks that watch the program, and the run from entry to end.
//
// The engine is watched cheaply. A block hook notes where execution is. Instructions that matter
// (CACHE, SYNC, MTC0, branches to themselves) get a code hook each, found by scanning every
// translation block when the engine generates it; a block holding one not yet hooked stops the
// engine before it executes, is dropped from the translation cache and is translated again with
// the hook. Stores are never hooked: the cache model compares lines with what was written back.
#include "board/board.hpp"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "board/cache_model.hpp"
#include "board/elf_image.hpp"
#include "board/mips_instruction.hpp"
#include "board/profile.hpp"

namespace board {
namespace {

// Programs reach this page through KSEG1 at 0xBE00'0000, and so the transmit register at
// 0xBE00'0C00.
constexpr std::uint32_t uart_page_physical = 0x1E00'0000;
constexpr std::uint32_t uart_page_size = 0x1000;
constexpr std::uint32_t uart_thr = 0xC00;  // transmit holding register, 16550 register 0
// Registers lie 4 bytes apart, so register 5 is at 0xC00 + 5 * 4 = 0xC14.
constexpr std::uint32_t uart_lsr = 0xC14;  // line status register, 16550 register 5
constexpr std::uint32_t lsr_thre = 0x20;   // holding register empty
constexpr std::uint32_t lsr_temt = 0x40;   // transmitter empty: holding and shift register
// 480 MiB is 0x1E00'0000 bytes, so the largest RAM ends exactly where the UART's page begins.
constexpr std::uint32_t max_ram_mib = 480; // RAM must end below the UART's page

// The low two bits of a CACHE operation choose the cache (0 instruction, 1 data) and the upper
// three the action: 0x15 is action 5 on the data cache, 0x10 action 4 on the instruction cache.
constexpr std::uint32_t op_hit_invalidate_i = 0x10;
constexpr std::uint32_t op_hit_writeback_inv_d = 0x15;
constexpr std::uint32_t op_hit_writeback_d = 0x19;

constexpr unsigned cp0_count = 9, cp0_compare = 11, cp0_status = 12, cp0_cause = 13,
                   cp0_watch_lo = 18, cp0_watch_hi = 19;

// True for KSEG0 and KSEG1, the two fixed windows onto the low 512 MiB of physical memory.
bool unmapped_segment(std::uint32_t address) {
    return address >= 0x8000'0000u && address < 0xC000'0000u;
}
// Dropping the top three bits gives 0x1000 for both 0x8000'1000 and 0xA000'1000. The result means
// something only for KSEG0 and KSEG1 addresses.
std::uint32_t physical_of(std::uint32_t address) {
    return address & 0x1FFF'FFFF;
}
// Gives both windows one common name, so ranges and cache lines can be compared whichever window
// the program used.
std::uint32_t kseg0_of(std::uint32_t address) {
    return physical_of(address) | 0x8000'0000u;
}
std::uint32_t align_down(std::uint32_t value) {
    return value & ~(cache_line - 1);
}
// Done in 64 bits so that rounding up near the top of the address space cannot wrap. The mask is
// widened before it is inverted, or it would clear the upper half.
std::uint64_t align_up(std::uint64_t value) {
    return (value + cache_line - 1) & ~std::uint64_t{cache_line - 1};
}

std::string hex(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The engine's exception numbers for MIPS, as its interrupt hook reports them.
std::string exception_name(std::uint32_t number) {
    static const std::pair<std::uint32_t, const char*> names[] = {
        {8, "interrupt"},
        {12, "address error on load or fetch"},
        {13, "address error on store"},
        {17, "syscall"},
        {18, "break"},
        {19, "coprocessor unusable"},
        {20, "reserved instruction"},
        {21, "integer overflow"},
        {22, "trap"},
        {26, "TLB miss on load or fetch"},
        {27, "TLB miss on store"},
    };
    for (const auto& [known, name] : names)
        if (known == number) return name;
    return "exception " + std::to_string(number);
}

// Owns the board's RAM as one mapping, indexed by physical address and filled with a pattern
// computed from the address. Copying is ruled out because the destructor unmaps the memory.
class ram_buffer {
  public:
    explicit ram_buffer(std::size_t size) : size_(size) {
        void* memory =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw board_error("cannot reserve " + std::to_string(size >> 20) +
                              " MiB for the board's RAM; give --ram less");
        bytes_ = static_cast<std::uint8_t*>(memory);
        for (std::uint32_t address = 0; address < size; address += 4) {
            std::uint32_t word = ram_pattern_word(address);
            std::memcpy(bytes_ + address, &word, 4);
        }
    }
    ~ram_buffer() { munmap(bytes_, size_); }
    ram_buffer(const ram_buffer&) = delete;
    ram_buffer& operator=(const ram_buffer&) = delete;

    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    // The sum is made in 64 bits, so a large length cannot wrap. Length 0 needs its own case: for
    // 0x8000'0000 the last-byte test would look at 0x7FFF'FFFF and refuse an empty range.
    bool holds(std::uint32_t address, std::uint32_t length) const {
        return unmapped_segment(address) && std::uint64_t{physical_of(address)} + length <= size_ &&
               (length == 0 || unmapped_segment(address + length - 1));
    }
    // Masks the address without checking it, so callers must have asked holds first. The
    // constructor also calls it for regions past RAM, but those are empty.
    std::uint8_t* at(std::uint32_t address) const { return bytes_ + physical_of(address); }
    std::uint32_t word(std::uint32_t address) const {
        std::uint32_t value;
        std::memcpy(&value, at(address), 4);
        return value;
    }

  private:
    std::uint8_t* bytes_;
    std::size_t size_;
};

// Records which callback asked the engine to stop. If it is still none when uc_emu_start returns,
// the engine stopped by itself: a timeout, an error or a WAIT.
enum class stop_reason { none, rescan, spin, kernel, exception };

// The probe: a code hook on one translation block in a second, identical run, to learn which of
// its instructions raised an exception (the engine reports no pc for one).
struct probe_range {
    // Equal bounds, the default, mean that nothing is probed.
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// One board for one run: the constructor sets up memory, registers and hooks, run drives the
// engine, and callbacks fill result. The engine keeps the address of this object in every hook, so
// it must neither be copied nor moved.
class machine {
  public:
    machine(const board_config& config, const elf_image& image, probe_range probe);
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    void run();

    board_result result;
    // Set when the run ended in a processor exception, where only the failing block is known;
    // run_board then makes the second run.
    bool pc_needs_probe = false;
    std::uint32_t last_block = 0;
    std::uint32_t last_block_size = 0;
    // Stays 0 when no probed instruction was executed.
    std::uint32_t probe_pc = 0;

  private:
    static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* self);
    static void on_new_block(uc_engine*, uc_tb* block, uc_tb* previous, void* self);
    static void on_hooked_instruction(uc_engine*, std::uint64_t address, std::uint32_t, void* self);
    static void on_probe(uc_engine*, std::uint64_t address, std::uint32_t, void* self);
    static void on_exception(uc_engine*, std::uint32_t number, void* self);
    static bool on_bad_access(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t, void* self);
    static void on_forbidden(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                             std::int64_t, void* self);
    static std::uint64_t on_uart_read(uc_engine*, std::uint64_t offset, unsigned size, void* self);
    static void on_uart_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                              void* self);

    void check(uc_err error, const char* what) const {
        if (error != UC_ERR_OK)
            throw board_error(std::string("the Unicorn engine refused to ") + what + ": " +
                              uc_strerror(error));
    }
    void add_code_hook(void* callback, std::uint32_t begin, std::uint32_t end);
    void add_memory_hook(int type, std::uint32_t begin, std::uint32_t end);
    std::uint32_t gpr(unsigned number) const;
    // The callback that asks for the stop still runs to its end, and others may follow before the
    // engine halts. That is why handlers look at stop_ before they act.
    void request_stop(stop_reason reason) {
        stop_ = reason;
        uc_emu_stop(uc_);
    }
    void scan_block(std::uint32_t address, std::uint32_t size);
    void hooked_instruction(std::uint32_t address);
    void enter_kernel(std::uint32_t address);
    void cache_operation(std::uint32_t op, std::uint32_t address, std::uint32_t pc);
    void record_cp0(unsigned reg, unsigned sel, std::uint32_t value, std::uint32_t pc);
    void report(violation_kind kind, std::uint32_t address, std::uint32_t pc);
    std::uint32_t access_pc(bool store, std::uint32_t address, unsigned size);
    std::uint64_t uart_read(std::uint32_t offset, unsigned size);
    void uart_write(std::uint32_t offset, unsigned size, std::uint32_t value);
    void transmit(std::uint8_t byte);
    void forbidden(bool store, std::uint32_t address, unsigned size);
    code_place place_of(std::uint32_t pc) const;
    void finish(uc_err error);

    // Held by reference, so the caller's configuration must outlive the machine.
    const board_config& config_;
    probe_range probe_;
    // Declared before the engine handle on purpose: members are destroyed in reverse order, so the
    // engine is closed before the memory it maps goes away.
    ram_buffer ram_;
    // Closed however the constructor ends, so a refusal halfway leaks no engine.
    struct engine_handle {
        uc_engine* uc = nullptr;
        ~engine_handle() {
            if (uc) uc_close(uc);
        }
        operator uc_engine*() const { return uc; }
    } uc_;

    std::uint32_t entry_ = 0;
    // The segment that holds the entry, in KSEG0 addresses whichever window it was loaded through.
    address_range load_range_{};
    cache_model copy_, kernel_;
    // Makes the check of the image's copy happen once, at the first block seen there.
    bool copy_entered_ = false;
    std::uint32_t kernel_entry_hits_ = 0;

    // Addresses with a hook or waiting for one. Nothing is taken out, because code hooks stay for
    // the whole run and a second one would handle the instruction twice.
    std::unordered_set<std::uint32_t> hooked_;
    // Found by scan_block while the engine runs, and turned into hooks by run once it has stopped.
    std::vector<std::uint32_t> pending_hooks_;
    bool scan_next_block_ = true;
    std::uint32_t rescan_address_ = 0;
    std::uint32_t rescan_size_ = 0;

    stop_reason stop_ = stop_reason::none;
    std::uint32_t exception_ = 0;
    struct {
        bool seen = false;
        uc_mem_type type{};
        std::uint32_t address = 0;
        int size = 0;
        std::uint32_t pc = 0;
    } bad_access_;

    // How many more status reads will show the transmitter as busy.
    std::uint32_t busy_reads_left_ = 0;
    // Status reads that belong to no character yet; the next character sent takes them as the
    // reads before it.
    std::uint32_t reads_pending_ = 0;
    // True from a character's store until a status read shows the transmitter empty; reads in that
    // time count for that character.
    bool awaiting_empty_ = false;

    std::uint64_t instructions_ = 0;
    std::uint64_t block_serial_ = 0;  // block executions so far
    std::uint64_t access_serial_ = 0; // the block execution of the last access located
    std::uint32_t access_pc_ = 0;
};

// Checks every request that can be refused before the program starts, and throws board_error. With
// place_at set, the image must have at least one segment.
machine::machine(const board_config& config, const elf_image& image, probe_range probe)
    : config_(config), probe_(probe),
      ram_((config.ram_mib >= 1 && config.ram_mib <= max_ram_mib)
               ? std::size_t{config.ram_mib} << 20
               : throw board_error("--ram must be 1 to " + std::to_string(max_ram_mib) + " MiB")) {
    // The firmware: every segment at its address (moved as a whole with place_at), the rest of
    // its memory size zero.
    std::uint32_t displacement = config.place_at ? *config.place_at - image.segments[0].vaddr : 0;
    // The displacement wraps modulo 2^32, so moving down works too: from 0x8100'0000 to
    // 0x8000'1000 it is 0xFF00'1000, and an entry at 0x8100'0040 becomes 0x8000'1040.
    entry_ = image.entry + displacement;
    for (const elf_segment& segment : image.segments) {
        std::uint32_t address = segment.vaddr + displacement;
        if (!ram_.holds(address, segment.memsz))
            throw board_error(config.elf_name + ": its segment at " + hex(address) + " (" +
                              std::to_string(segment.memsz) + " bytes) lies outside the board's " +
                              std::to_string(config.ram_mib) +
                              " MiB of RAM; give --ram more or --place-at another address");
        std::memcpy(ram_.at(address), segment.bytes.data(), segment.bytes.size());
        // Clears the part of the segment that has no bytes in the file, which would otherwise show
        // the RAM pattern. It relies on the file bytes being no more than memsz.
        std::memset(ram_.at(address) + segment.bytes.size(), 0,
                    segment.memsz - segment.bytes.size());
        // The first segment is taken provisionally and replaced by the one that holds the entry.
        // Testing entry_ >= address first keeps the subtraction from wrapping.
        if (load_range_.end == 0 || (entry_ >= address && entry_ - address < segment.memsz))
            load_range_ = {kseg0_of(address), kseg0_of(address) + segment.memsz};
    }

    // The regions executed later: the image's copy with the reserve after it, as the loader lays
    // it out, and the kernel's room below the link base.
    std::uint32_t ram_end = 0x8000'0000u + static_cast<std::uint32_t>(ram_.size());
    std::uint32_t image_size = load_range_.end - load_range_.begin;
    std::uint32_t link_base = kseg0_of(config.link_base);
    // Widened to whole cache lines at both ends and cut off at the end of RAM. The 64-bit sum
    // keeps a high link base from wrapping past that limit.
    address_range copy{
        align_down(link_base),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(
            align_up(std::uint64_t{link_base} + image_size + reserve_size), ram_end))};
    // A region that starts past RAM is made empty, so no address belongs to it.
    if (copy.begin >= ram_end) copy.end = copy.begin;
    std::uint32_t kernel_entry = kseg0_of(config.kernel_entry);
    // With the entry below the link base, the kernel's room ends where the copy begins; otherwise
    // it runs to the end of RAM.
    address_range kernel{align_down(kernel_entry),
                         kernel_entry < link_base ? std::min(link_base, ram_end) : ram_end};
    if (kernel.begin >= ram_end) kernel.end = kernel.begin;
    // The two regions must not share a line, because cache_operation credits each line to one
    // model only.
    if (kernel_entry >= link_base && kernel.begin < copy.end)
        throw board_error("--kernel-entry " + hex(config.kernel_entry) +
                          " lies in the image's copy at the link base; give an address below "
                          "--link-base or past " +
                          hex(copy.end));
    // Both models look at the board's RAM through these pointers, so they see the program's stores
    // without a hook on any of them.
    copy_ = cache_model(copy, ram_.at(copy.begin));
    kernel_ = cache_model(kernel, ram_.at(kernel.begin));
    result.copy_region = copy;
    result.kernel_region = kernel;

    // Checked before the run, since run copies these ranges at the end without another test.
    for (const dump_request& dump : config.dumps)
        if (!ram_.holds(dump.address, dump.length))
            throw board_error("--dump " + hex(dump.address) + " " + std::to_string(dump.length) +
                              " is not within RAM (KSEG0 or KSEG1 addresses)");

    check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN),
                  &uc_.uc),
          "open a MIPS32 little-endian engine");
    // The MT7621's 1004Kc is a multi-core 34K: MIPS32r2 with 32-byte cache lines.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_34KF), "select the 34K processor model");
    // The engine works directly on this buffer, so ram_.word sees the program's latest stores at
    // once. RAM sits at physical 0, and the processor model maps KSEG0 and KSEG1 onto it.
    check(uc_mem_map_ptr(uc_, 0, ram_.size(), UC_PROT_ALL, ram_.data()), "map the RAM");
    check(uc_mmio_map(uc_, uart_page_physical, uart_page_size, on_uart_read, this, on_uart_write,
                      this),
          "map the UART");

    // Register 0 is wired to zero and is skipped. Registers 4 to 7 take the four arguments; the
    // others get a filler that shows their number, so register 29 holds gpr_filler + 0x1D1D.
    for (unsigned n = 1; n < 32; n++) {
        std::uint32_t value = (n >= 4 && n <= 7) ? config.args[n - 4] : gpr_filler + n * 0x0101;
        check(uc_reg_write(uc_, UC_MIPS_REG_0 + static_cast<int>(n), &value), "set a register");
    }
    std::uint32_t status = config.status;
    check(uc_reg_write(uc_, UC_MIPS_REG_CP0_STATUS, &status), "set Status");

    uc_hook hook;
    // A begin above the end, here 1 and 0, is Unicorn's way to ask for a hook on all addresses.
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this,
                      std::uint64_t{1}, std::uint64_t{0}),
          "add the block hook");
    if (config.profile) config.profile->attach(uc_);
    check(uc_hook_add(uc_, &hook, UC_HOOK_EDGE_GENERATED, reinterpret_cast<void*>(on_new_block),
                      this, std::uint64_t{1}, std::uint64_t{0}),
          "add the translation hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), this,
                      std::uint64_t{1}, std::uint64_t{0}),
          "add the exception hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(on_bad_access), this,
                      std::uint64_t{1}, std::uint64_t{0}),
          "add the bad-access hook");
    // The kernel's entry is hooked from the start, whatever instruction is there. Entering it in
    // hooked_ keeps scan_block from adding a second hook, which would count one arrival twice.
    add_code_hook(reinterpret_cast<void*>(on_hooked_instruction), config.kernel_entry,
                  config.kernel_entry);
    hooked_.insert(config.kernel_entry);
    // Hook ranges include their last address, hence the - 1.
    if (probe_.end > probe_.begin)
        add_code_hook(reinterpret_cast<void*>(on_probe), probe_.begin, probe_.end - 1);

    // Watchdogs watch both windows onto the same RAM; a hook sees the first byte of an access,
    // so it starts 3 bytes early and the callback tests the overlap.
    for (int pass = 0; pass < 2; pass++) {
        const auto& ranges = pass == 0 ? config.forbid_read : config.forbid_write;
        int type = pass == 0 ? UC_HOOK_MEM_READ : UC_HOOK_MEM_WRITE;
        for (const address_range& range : ranges) {
            // An empty range must be left out, because end - 1 would then lie before its begin.
            if (range.end <= range.begin) continue;
            add_memory_hook(type, range.begin, range.end);
            // Flipping this bit swaps KSEG0 and KSEG1. The last byte is flipped rather than the
            // end: for an end of 0xA000'0000, byte 0x9FFF'FFFF becomes 0xBFFF'FFFF and the new end
            // 0xC000'0000, where flipping the end itself would give 0x8000'0000.
            if (unmapped_segment(range.begin) && unmapped_segment(range.end - 1))
                add_memory_hook(type, range.begin ^ 0x2000'0000u,
                                ((range.end - 1) ^ 0x2000'0000u) + 1);
        }
    }
}

void machine::add_code_hook(void* callback, std::uint32_t begin, std::uint32_t end) {
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, callback, this, std::uint64_t{begin},
                      std::uint64_t{end}),
          "add a code hook");
}

void machine::add_memory_hook(int type, std::uint32_t begin, std::uint32_t end) {
    uc_hook hook;
    // Held at 0 for a range that starts in the first 3 bytes, where the subtraction would wrap.
    std::uint32_t first = begin >= 3 ? begin - 3 : 0;
    check(uc_hook_add(uc_, &hook, type, reinterpret_cast<void*>(on_forbidden), this,
                      std::uint64_t{first}, std::uint64_t{end - 1}),
          "add a watchdog");
}

std::uint32_t machine::gpr(unsigned number) const {
    std::uint32_t value = 0;
    if (number != 0) uc_reg_read(uc_, UC_MIPS_REG_0 + static_cast<int>(number), &value);
    return value;
}

// Runs at the start of each block execution. Instructions are counted here a block at a time, so a
// 24-byte block adds 6, and the new serial tells access_pc to search from the block's start again.
void machine::on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* self) {
    auto& m = *static_cast<machine*>(self);
    m.last_block = static_cast<std::uint32_t>(address);
    m.last_block_size = size;
    m.block_serial_++;
    m.instructions_ += size / 4;
    // The engine reports no translation for the first block of a run: it is scanned here.
    if (m.scan_next_block_) {
        // Cleared for good: a restart after a rescan begins at a block scan_block has just been
        // through.
        m.scan_next_block_ = false;
        m.scan_block(static_cast<std::uint32_t>(address), size);
    }
}

void machine::on_new_block(uc_engine*, uc_tb* block, uc_tb*, void* self) {
    static_cast<machine*>(self)->scan_block(static_cast<std::uint32_t>(block->pc), block->size);
}

// Looks through a block for instructions that need a hook and, if it finds new ones, asks for a
// stop so that run can add them and have the block translated again.
void machine::scan_block(std::uint32_t address, std::uint32_t size) {
    // Keeps the reason of a stop already asked for; a rescan must not replace a spin or the
    // kernel's entry.
    if (stop_ != stop_reason::none) return;
    // The first block in the copy is the moment its lines must all be written back and
    // invalidated, so the whole region is checked now, with this address as the place to blame.
    if (!copy_entered_ && copy_.contains(kseg0_of(address))) {
        copy_entered_ = true;
        copy_.check(address, [this](violation_kind kind, std::uint32_t line, std::uint32_t pc) {
            report(kind, line, pc);
        });
    }
    if (!ram_.holds(address, size)) return;
    for (std::uint32_t pc = address; pc < address + size; pc += 4) {
        // The address goes in with the word because a branch to itself can only be told by
        // comparing its target with where it stands.
        if (classify(ram_.word(pc), pc) != special_kind::none && !hooked_.contains(pc)) {
            hooked_.insert(pc);
            pending_hooks_.push_back(pc);
        }
    }
    // A block that starts in a delay slot cannot be restarted without its branch: its hooks wait
    // for the next stop.
    bool in_delay_slot = ram_.holds(address - 4, 4) && is_branch(ram_.word(address - 4));
    if (!pending_hooks_.empty() && !in_delay_slot) {
        rescan_address_ = address;
        rescan_size_ = size;
        request_stop(stop_reason::rescan);
    }
}

void machine::on_hooked_instruction(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    static_cast<machine*>(self)->hooked_instruction(static_cast<std::uint32_t>(address));
}

// Called before the instruction executes, so registers still hold its inputs: the base of a CACHE
// or the value an MTC0 is about to write.
void machine::hooked_instruction(std::uint32_t pc) {
    if (stop_ != stop_reason::none) return;
    if (pc == config_.kernel_entry && !result.kernel_entered) {
        // The first execution of the entry is the program's own start, when they coincide.
        if (kernel_entry_hits_++ > 0 || entry_ != config_.kernel_entry) {
            enter_kernel(pc);
            // Without stop_at_kernel the run goes on, and the instruction at the entry is then
            // examined like any other.
            if (stop_ != stop_reason::none) return;
        }
    }
    // The hook stays when the code under it is overwritten: what counts is the word there now.
    if (!ram_.holds(pc, 4)) return;
    std::uint32_t word = ram_.word(pc);
    switch (classify(word, pc)) {
    case special_kind::cache:
        // The offset is signed: base 0x8000'1000 with offset field 0xFFE0 (-32) addresses
        // 0x8000'0FE0.
        cache_operation(cache_op(word), gpr(field_rs(word)) + field_simm16(word), pc);
        break;
    case special_kind::sync:
        if (result.syncs.size() < max_recorded_events) result.syncs.push_back({pc, place_of(pc)});
        break;
    case special_kind::mtc0:
        record_cp0(field_rd(word), mtc0_sel(word), gpr(field_rt(word)), pc);
        break;
    case special_kind::spin:
        // A branch to itself would otherwise run until the time limit. Whether this halt counts as
        // success depends on the kernel having been entered, which exit_status decides.
        result.end = ending::halted;
        result.pc = pc;
        request_stop(stop_reason::spin);
        break;
    case special_kind::none:
        break;
    }
}

// Takes a picture of the registers before the kernel's first instruction runs, then checks that
// the kernel's lines have been written back and invalidated. From here on forbidden ignores all
// accesses.
void machine::enter_kernel(std::uint32_t pc) {
    result.kernel_entered = true;
    handover& h = result.at_handover;
    h.pc = pc;
    for (unsigned i = 0; i < 4; i++)
        h.a[i] = gpr(4 + i);
    h.sp = gpr(29);
    h.ra = gpr(31);
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &h.status);
    // Taken from the recorded MTC0 writes, so it stays unset when the program never wrote Cause.
    if (result.cp0.cause.written) h.cause = result.cp0.cause.value;
    kernel_.check(pc, [this](violation_kind kind, std::uint32_t line, std::uint32_t at) {
        report(kind, line, at);
    });
    if (config_.stop_at_kernel) {
        result.end = ending::kernel_entered;
        result.pc = pc;
        request_stop(stop_reason::kernel);
    }
}

void machine::cache_operation(std::uint32_t op, std::uint32_t address, std::uint32_t pc) {
    std::uint32_t line = align_down(kseg0_of(address));
    cache_model* model = nullptr;
    region_cache_ops* ops = &result.cache_other;
    if (unmapped_segment(address) && copy_.contains(line)) {
        model = &copy_;
        ops = &result.cache_copy;
    } else if (unmapped_segment(address) && kernel_.contains(line)) {
        model = &kernel_;
        ops = &result.cache_kernel;
    }
    // The first and last line have no meaning while count is 0, so the first operation sets both
    // and later ones only widen the span.
    auto count = [line](cache_op_count& c) {
        c.first_line = c.count == 0 ? line : std::min(c.first_line, line);
        c.last_line = c.count == 0 ? line : std::max(c.last_line, line);
        c.count++;
    };
    if (op == op_hit_writeback_inv_d) {
        count(ops->writeback_inv_d);
        if (model) model->write_back(line);
    } else if (op == op_hit_invalidate_i) {
        count(ops->invalidate_i);
        // An instruction cache refilled now would take old bytes from memory. The line is reported
        // and not marked as invalidated, so the operation has no effect in the model.
        if (model && model->dirty(line))
            report(violation_kind::invalidate_before_writeback, line, pc);
        else if (model)
            model->invalidate_instructions(line);
    } else {
        ops->other++;
        // Hit_Writeback_D leaves the line valid, but memory has its bytes all the same.
        if (op == op_hit_writeback_d && model) model->write_back(line);
    }
}

// Keeps a capped list of all writes and, for six registers, the last value written.
void machine::record_cp0(unsigned reg, unsigned sel, std::uint32_t value, std::uint32_t pc) {
    if (result.cp0_writes.size() < max_recorded_events)
        result.cp0_writes.push_back({reg, sel, value, pc});
    // Another select names a different register under the same number: 12 with select 0 is Status,
    // 12 with select 1 is not.
    if (sel != 0) return;
    cp0_value* target = nullptr;
    switch (reg) {
    case cp0_status:
        target = &result.cp0.status;
        break;
    case cp0_cause:
        target = &result.cp0.cause;
        break;
    case cp0_count:
        target = &result.cp0.count;
        break;
    case cp0_compare:
        target = &result.cp0.compare;
        break;
    case cp0_watch_lo:
        target = &result.cp0.watch_lo;
        break;
    case cp0_watch_hi:
        target = &result.cp0.watch_hi;
        break;
    default:
        return;
    }
    *target = {true, value};
}

// The count goes on after the list is full, so exit_status sees violations that have no entry of
// their own.
void machine::report(violation_kind kind, std::uint32_t address, std::uint32_t pc) {
    result.violation_count++;
    if (result.violations.size() < max_recorded_events)
        result.violations.push_back({kind, address, pc});
}

// The engine tells a device or watchdog callback the address but not the instruction; the
// registers are current, so the load or store of the running block whose base and offset give
// that address is the one: the first such after the access located before in the same run of the
// block, since its accesses come in program order.
std::uint32_t machine::access_pc(bool store, std::uint32_t address, unsigned size) {
    if (!ram_.holds(last_block, last_block_size)) return last_block;
    // If a block loads the status register at offsets 0x10 and 0x20, the second call starts at
    // 0x14 and finds the second load. A new execution of the block starts from its beginning.
    std::uint32_t start = access_serial_ == block_serial_ ? access_pc_ + 4 : last_block;
    for (std::uint32_t pc = start; pc < last_block + last_block_size; pc += 4) {
        std::uint32_t word = ram_.word(pc);
        memory_access access = decode_memory_access(word);
        if (!access.valid || access.store != store) continue;
        // The size must match for ordinary loads and stores. Partial-word ones touch a varying
        // number of bytes, so they are matched by the aligned word they fall in.
        if (!access.partial_word && access.width != size) continue;
        std::uint32_t target = gpr(field_rs(word)) + static_cast<std::uint32_t>(field_simm16(word));
        bool same = access.partial_word ? (physical_of(target) & ~3u) == (address & ~3u)
                                        : physical_of(target) == address;
        if (same) {
            access_serial_ = block_serial_;
            access_pc_ = pc;
            return pc;
        }
    }
    // No instruction fits, for example because its base register has changed since; the start of
    // the block is the closest answer left.
    return last_block;
}

std::uint64_t machine::on_uart_read(uc_engine*, std::uint64_t offset, unsigned size, void* self) {
    return static_cast<machine*>(self)->uart_read(static_cast<std::uint32_t>(offset), size);
}

void machine::on_uart_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* self) {
    static_cast<machine*>(self)->uart_write(static_cast<std::uint32_t>(offset), size,
                                            static_cast<std::uint32_t>(value));
}

// Only a 4-byte read of the status register is modelled; any other read is reported and gives 0.
// With uart_busy 2, the reads after a store give 0x20, 0x20 and then 0x60.
std::uint64_t machine::uart_read(std::uint32_t offset, unsigned size) {
    std::uint32_t physical = uart_page_physical + offset;
    std::uint32_t pc = access_pc(false, physical, size); // every access, to tell two apart
    if (offset != uart_lsr || size != 4) {
        report(violation_kind::uart_access, physical | 0xA000'0000u, pc);
        return 0;
    }
    bool empty = busy_reads_left_ == 0;
    if (!empty) busy_reads_left_--;
    // The read that first shows empty still counts for the character, so uart_busy 2 gives
    // reads_after 3. There is a last character here, because only transmit sets this flag, after
    // adding one.
    if (awaiting_empty_) {
        result.chars.back().reads_after++;
        awaiting_empty_ = !empty;
    } else {
        reads_pending_++;
    }
    // While busy the holding register is already free but the shift register still sends: only
    // bit 6 tells that the character has left.
    return empty ? (lsr_temt | lsr_thre) : lsr_thre;
}

void machine::uart_write(std::uint32_t offset, unsigned size, std::uint32_t value) {
    std::uint32_t physical = uart_page_physical + offset;
    std::uint32_t pc = access_pc(true, physical, size);
    if (offset != uart_thr || size != 4) {
        // Addresses are reported in their KSEG1 form whichever window was used, so 0x1E00'0C00
        // shows as 0xBE00'0C00.
        report(violation_kind::uart_access, physical | 0xA000'0000u, pc);
        // A narrower store to THR still reaches it on the real part; the byte is kept.
        if (offset == uart_thr) transmit(static_cast<std::uint8_t>(value));
        return;
    }
    // The character is reported but still sent, so the console text stays complete. With uart_busy
    // 0 this never triggers.
    if (busy_reads_left_ > 0)
        report(violation_kind::uart_store_while_busy, physical | 0xA000'0000u, pc);
    transmit(static_cast<std::uint8_t>(value));
}

void machine::transmit(std::uint8_t byte) {
    result.console.push_back(static_cast<char>(byte));
    // The entry starts with the status reads made before the character and 0 reads after it;
    // uart_read raises the second number.
    result.chars.push_back({byte, reads_pending_, 0});
    reads_pending_ = 0;
    awaiting_empty_ = true;
    busy_reads_left_ = config_.uart_busy;
    if (config_.live_console) {
        std::fputc(byte, stdout);
        // Flushed for every character, so the output is visible even while the program hangs.
        std::fflush(stdout);
    }
}

void machine::on_forbidden(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                           std::int64_t, void* self) {
    static_cast<machine*>(self)->forbidden(
        type == UC_MEM_WRITE, static_cast<std::uint32_t>(address), static_cast<unsigned>(size));
}

void machine::forbidden(bool store, std::uint32_t address, unsigned size) {
    // They watch the loader: from the hand-over on, memory is the kernel's to use.
    if (result.kernel_entered) return;
    const auto& ranges = store ? config_.forbid_write : config_.forbid_read;
    for (const address_range& range : ranges) {
        for (std::uint32_t alias : {0u, 0x2000'0000u}) {
            if (alias && !(unmapped_segment(range.begin) && unmapped_segment(range.end - 1)))
                continue;
            // The end is kept in 64 bits because a range may run to the very top of the address
            // space, where 32 bits would give 0.
            std::uint64_t begin = range.begin ^ alias,
                          end = std::uint64_t{(range.end - 1) ^ alias} + 1;
            // The hook starts early, so the real overlap is tested here. A 4-byte access at
            // 0x8000'0FFE meets a range from 0x8000'1000 and is reported at 0x8000'1000, the first
            // forbidden byte.
            if (address < end && std::uint64_t{address} + size > begin) {
                std::uint32_t first =
                    std::max<std::uint32_t>(address, static_cast<std::uint32_t>(begin));
                report(store ? violation_kind::forbidden_write : violation_kind::forbidden_read,
                       first, access_pc(store, physical_of(address), size));
                // One call gives at most one report, even when several ranges cover the access.
                return;
            }
        }
    }
}

void machine::on_probe(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    // Overwritten by each probed instruction, so after an exception it holds the last one that
    // started.
    static_cast<machine*>(self)->probe_pc = static_cast<std::uint32_t>(address);
}

// Every exception ends the run, syscalls and breaks included; the program's own handlers do not
// get to run.
void machine::on_exception(uc_engine*, std::uint32_t number, void* self) {
    auto& m = *static_cast<machine*>(self);
    m.exception_ = number;
    m.request_stop(stop_reason::exception);
}

bool machine::on_bad_access(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                            std::int64_t, void* self) {
    auto& m = *static_cast<machine*>(self);
    m.bad_access_.seen = true;
    m.bad_access_.type = type;
    m.bad_access_.address = static_cast<std::uint32_t>(address);
    m.bad_access_.size = size;
    bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    bool store = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    // For a failed fetch the bad address is itself the pc; for a load or store it has to be
    // searched for in the running block.
    m.bad_access_.pc =
        fetch ? m.bad_access_.address
              : m.access_pc(store, physical_of(m.bad_access_.address), static_cast<unsigned>(size));
    // False tells the engine that the access was not repaired, so uc_emu_start returns an error,
    // which finish joins with the details kept here.
    return false;
}

// The order matters where regions overlap. Before the hand-over, code in the kernel's room can
// still be the loader, and an image loaded at its link base counts as load, not link.
code_place machine::place_of(std::uint32_t pc) const {
    std::uint32_t address = kseg0_of(pc);
    if (!unmapped_segment(pc)) return code_place::other;
    if (result.kernel_entered && kernel_.contains(address)) return code_place::kernel;
    if (address >= load_range_.begin && address < load_range_.end) return code_place::load;
    if (copy_.contains(address)) return code_place::link;
    return code_place::other;
}

// Restarts the engine after each rescan until something else ends the run, then collects the
// results. Seconds include the restarts but not the setting up of the board.
void machine::run() {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto deadline = start + std::chrono::duration_cast<clock::duration>(
                                std::chrono::duration<double>(config_.max_seconds));
    std::uint32_t pc = entry_;
    uc_err error = UC_ERR_OK;
    for (;;) {
        // All restarts share one deadline, so many rescans cannot stretch the limit.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
        // Zero must not reach uc_emu_start, which takes a timeout of 0 as no limit.
        if (left.count() <= 0) {
            result.end = ending::time_limit;
            result.pc = pc;
            break;
        }
        stop_ = stop_reason::none;
        error = uc_emu_start(uc_, pc, 0, static_cast<std::uint64_t>(left.count()), 0);
        if (stop_ == stop_reason::rescan) {
            for (std::uint32_t address : pending_hooks_)
                add_code_hook(reinterpret_cast<void*>(on_hooked_instruction), address, address);
            pending_hooks_.clear();
            // The old translation was made without the hook and would go on running without it, so
            // it has to be dropped before the restart.
            check(uc_ctl_remove_cache(uc_, std::uint64_t{rescan_address_},
                                      std::uint64_t{rescan_address_} + rescan_size_),
                  "drop a translated block");
            // The stop came before the block executed, so starting again at its first instruction
            // repeats nothing.
            pc = rescan_address_;
            continue;
        }
        finish(error);
        break;
    }
    result.seconds = std::chrono::duration<double>(clock::now() - start).count();
    if (config_.count_insns) result.instructions = instructions_;
    // Status reads after the last character was seen to leave, with no further character to claim
    // them.
    result.trailing_lsr_reads = reads_pending_;
    for (const dump_request& dump : config_.dumps)
        result.dumps.emplace_back(ram_.at(dump.address), ram_.at(dump.address) + dump.length);
}

// Works out the ending from the stop reason, then the engine's error, then its timeout flag, then
// a WAIT. Fault is assumed until one of these says otherwise.
void machine::finish(uc_err error) {
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_MIPS_REG_PC, &pc);
    // The callbacks for these two have already filled in the ending and pc.
    if (stop_ == stop_reason::spin || stop_ == stop_reason::kernel) return;
    result.end = ending::fault;
    if (stop_ == stop_reason::exception) {
        result.fault = exception_name(exception_);
        // Only the start of the block is known here; run_board replaces it if the second run finds
        // the instruction.
        result.pc = last_block;
        pc_needs_probe = true;
        return;
    }
    if (error != UC_ERR_OK) {
        result.fault = uc_strerror(error);
        result.pc = pc;
        if (bad_access_.seen) {
            result.fault += " at " + hex(bad_access_.address);
            result.pc = bad_access_.pc;
        }
        return;
    }
    std::size_t timed_out = 0;
    // The engine returns no error for a timeout, so it has to be asked for separately.
    uc_query(uc_, UC_QUERY_TIMEOUT, &timed_out);
    if (timed_out) {
        result.end = ending::time_limit;
        result.pc = pc;
        return;
    }
    // WAIT with interrupts off: the processor sleeps for good, as in a spin.
    if (ram_.holds(pc - 4, 4) && (ram_.word(pc - 4) & 0xFE00'003F) == 0x4200'0020) {
        result.end = ending::halted;
        result.pc = pc - 4;
        return;
    }
    result.fault = "execution stopped at " + hex(pc) + " for no reason the board knows";
    result.pc = pc;
}

} // namespace

// Any violation gives 4, even when the kernel was entered. Without one, entering the kernel gives
// 0 and halting before it gives 1. A time limit or a fault comes before both.
int board_result::exit_status() const {
    switch (end) {
    case ending::time_limit:
        return 2;
    case ending::fault:
        return 3;
    case ending::kernel_entered:
    case ending::halted:
        if (violation_count > 0) return 4;
        return kernel_entered ? 0 : 1;
    }
    return 3;
}

// Runs the board once, and a second time only when an exception left the failing instruction
// unknown. Throws board_error when the board cannot be set up.
board_result run_board(const board_config& config) {
    // The executable is checked before any RAM is set up.
    elf_image image = read_elf(config.elf, config.elf_name);
    machine first(config, image, {});
    first.run();
    if (!first.pc_needs_probe) return std::move(first.result);

    // Run again, identically and quietly, with every instruction of the failing block watched.
    board_config quiet = config;
    // The second run repeats the first, so its console output would appear twice and its
    // instructions would be added to the profile again.
    quiet.live_console = false;
    quiet.dumps.clear();
    quiet.profile = nullptr;
    machine second(quiet, image, {first.last_block, first.last_block + first.last_block_size});
    second.run();
    board_result result = std::move(first.result);
    // Everything but the pc comes from the first run. If the second one ended some other way, such
    // as at the time limit, the start of the block stays as the answer.
    if (second.result.end == ending::fault && second.probe_pc != 0) result.pc = second.probe_pc;
    return result;
}

const char* ending_name(ending value) {
    switch (value) {
    case ending::kernel_entered:
        return "kernel_entered";
    case ending::halted:
        return "halted";
    case ending::time_limit:
        return "time_limit";
    case ending::fault:
        return "fault";
    }
    // Reached only by a value that is none of the enumerators.
    return "fault";
}

const char* violation_name(violation_kind value) {
    switch (value) {
    case violation_kind::not_written_back:
        return "not_written_back";
    case violation_kind::not_invalidated:
        return "not_invalidated";
    case violation_kind::invalidate_before_writeback:
        return "invalidate_before_writeback";
    case violation_kind::uart_access:
        return "uart_access";
    case violation_kind::uart_store_while_busy:
        return "uart_store_while_busy";
    case violation_kind::forbidden_read:
        return "forbidden_read";
    case violation_kind::forbidden_write:
        return "forbidden_write";
    }
    return "unknown";
}

const char* code_place_name(code_place value) {
    switch (value) {
    case code_place::load:
        return "load";
    case code_place::link:
        return "link";
    case code_place::kernel:
        return "kernel";
    case code_place::other:
        return "other";
    }
    return "other";
}

} // namespace board
