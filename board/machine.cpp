// The machine: the engine with RAM, the UART and the firmware's hand-off wired in, the hooks that
// watch the program, and the run from entry to end. run_board() is here.
//
// The engine is watched cheaply. A block hook notes where execution is. Instructions that matter
// (CACHE, SYNC, MTC0, branches to themselves) get a code hook each, found by scanning every
// translation block when the engine generates it; a block holding one not yet hooked stops the
// engine before it executes, is dropped from the translation cache and is translated again with
// the hook. Stores are never hooked: the cache model compares lines with what was written back.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "board/board.hpp"
#include "board/cache_model.hpp"
#include "board/engine.hpp"
#include "board/firmware.hpp"
#include "board/memory_map.hpp"
#include "board/mips_instruction.hpp"
#include "board/profile.hpp"
#include "board/startup_check.hpp"
#include "board/uart_model.hpp"
#include "board/watches.hpp"
#include "host/elf_reader.hpp"

namespace board {
namespace {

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

enum class stop_reason { none, rescan, spin, kernel, exception };

// The probe: a code hook on one translation block in a second, identical run, to learn which of
// its instructions raised an exception (the engine reports no pc for one).
struct probe_range {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

std::size_t ram_size_of(const board_config& config) {
    if (config.ram_mib < 1 || config.ram_mib > max_ram_mib)
        throw board_error("--ram must be 1 to " + std::to_string(max_ram_mib) + " MiB");
    return std::size_t{config.ram_mib} << 20;
}

class machine {
  public:
    machine(const board_config& config, const host::elf_image& image, probe_range probe);
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    void run();

    board_result result;
    bool pc_needs_probe = false;
    std::uint32_t last_block = 0;
    std::uint32_t last_block_size = 0;
    std::uint32_t probe_pc = 0;

  private:
    static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* self);
    static void on_new_block(uc_engine*, uc_tb* block, uc_tb* previous, void* self);
    static void on_hooked_instruction(uc_engine*, std::uint64_t address, std::uint32_t, void* self);
    static void on_probe(uc_engine*, std::uint64_t address, std::uint32_t, void* self);
    static void on_boot_main(uc_engine*, std::uint64_t address, std::uint32_t, void* self);
    static void on_exception(uc_engine*, std::uint32_t number, void* self);
    static bool on_bad_access(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                              std::int64_t, void* self);
    static void on_forbidden(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                             std::int64_t, void* self);
    static std::uint64_t on_uart_read(uc_engine*, std::uint64_t offset, unsigned size, void* self);
    static void on_uart_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                              void* self);

    void add_code_hook(void* callback, std::uint32_t begin, std::uint32_t end);
    void add_memory_hook(int type, std::uint32_t begin, std::uint32_t end);
    std::uint32_t gpr(unsigned number) const;
    void request_stop(stop_reason reason) {
        stop_ = reason;
        uc_emu_stop(uc_);
    }
    void scan_block(std::uint32_t address, std::uint32_t size);
    void hooked_instruction(std::uint32_t address);
    void enter_kernel(std::uint32_t address);
    void record_cp0(unsigned reg, unsigned sel, std::uint32_t value, std::uint32_t pc);
    std::uint32_t access_pc(bool store, std::uint32_t address, unsigned size);
    void forbidden(bool store, std::uint32_t address, unsigned size);
    code_place place_of(std::uint32_t pc) const;
    void finish(uc_err error);
    std::optional<std::uint32_t> misaligned_fetch() const;

    const board_config& config_;
    probe_range probe_;
    ram_buffer ram_;
    engine_handle uc_;
    violation_log violations_{result};
    watches watches_{config_};
    uart_model uart_{config_, result, violations_};
    caches caches_{result, violations_};

    loaded_program program_;
    bool copy_entered_ = false;
    bool boot_main_entered_ = false;
    std::uint32_t kernel_entry_hits_ = 0;

    std::unordered_set<std::uint32_t> hooked_;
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

    std::uint32_t start_pc_ = 0;        // where the current emulation started
    std::uint64_t blocks_at_start_ = 0; // block_serial_ then
    std::uint64_t instructions_ = 0;
    std::uint64_t block_serial_ = 0;  // block executions so far
    std::uint64_t access_serial_ = 0; // the block execution of the last access located
    std::uint32_t access_pc_ = 0;
};

machine::machine(const board_config& config, const host::elf_image& image, probe_range probe)
    : config_(config), probe_(probe), ram_(ram_size_of(config), config.ram_fill) {
    program_ = load_segments(config, image, ram_);
    const executed_regions regions = regions_of(config, program_, ram_.size());
    caches_.set_regions(regions.copy, regions.kernel, ram_.data());

    for (const dump_request& dump : config.dumps)
        if (!ram_.holds(dump.address, dump.length))
            throw board_error("--dump " + hex(dump.address) + " " + std::to_string(dump.length) +
                              " is not within RAM (KSEG0 or KSEG1 addresses)");

    check_engine(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN),
                         &uc_.uc),
                 "open a MIPS32 little-endian engine");
    // The MT7621's 1004Kc is a multi-core 34K: MIPS32r2 with 32-byte cache lines.
    check_engine(uc_ctl_set_cpu_model(uc_, UC_CPU_MIPS32_34KF), "select the 34K processor model");
    check_engine(uc_mem_map_ptr(uc_, 0, ram_.size(), UC_PROT_ALL, ram_.data()), "map the RAM");
    check_engine(uc_mmio_map(uc_, uart_page_physical, uart_page_size, on_uart_read, this,
                             on_uart_write, this),
                 "map the UART");
    set_entry_registers(uc_, config);

    uc_hook hook;
    check_engine(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this,
                             std::uint64_t{1}, std::uint64_t{0}),
                 "add the block hook");
    if (config.profile) config.profile->attach(uc_);
    check_engine(uc_hook_add(uc_, &hook, UC_HOOK_EDGE_GENERATED,
                             reinterpret_cast<void*>(on_new_block), this, std::uint64_t{1},
                             std::uint64_t{0}),
                 "add the translation hook");
    check_engine(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), this,
                             std::uint64_t{1}, std::uint64_t{0}),
                 "add the exception hook");
    check_engine(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID,
                             reinterpret_cast<void*>(on_bad_access), this, std::uint64_t{1},
                             std::uint64_t{0}),
                 "add the bad-access hook");
    add_code_hook(reinterpret_cast<void*>(on_hooked_instruction), config.kernel_entry,
                  config.kernel_entry);
    hooked_.insert(config.kernel_entry);
    // A one-shot look at start-up's work, the moment it hands over to boot_main.
    if (config.startup)
        add_code_hook(reinterpret_cast<void*>(on_boot_main), config.startup->boot_main,
                      config.startup->boot_main);
    if (probe_.end > probe_.begin)
        add_code_hook(reinterpret_cast<void*>(on_probe), probe_.begin, probe_.end - 1);

    for (const watch_hook& watch : watches_.hooks())
        add_memory_hook(watch.store ? UC_HOOK_MEM_WRITE : UC_HOOK_MEM_READ, watch.begin, watch.end);
}

void machine::add_code_hook(void* callback, std::uint32_t begin, std::uint32_t end) {
    uc_hook hook;
    check_engine(uc_hook_add(uc_, &hook, UC_HOOK_CODE, callback, this, std::uint64_t{begin},
                             std::uint64_t{end}),
                 "add a code hook");
}

void machine::add_memory_hook(int type, std::uint32_t begin, std::uint32_t end) {
    uc_hook hook;
    check_engine(uc_hook_add(uc_, &hook, type, reinterpret_cast<void*>(on_forbidden), this,
                             std::uint64_t{begin}, std::uint64_t{end - 1}),
                 "add a watchdog");
}

std::uint32_t machine::gpr(unsigned number) const {
    std::uint32_t value = 0;
    if (number != 0) uc_reg_read(uc_, UC_MIPS_REG_0 + static_cast<int>(number), &value);
    return value;
}

void machine::on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* self) {
    auto& m = *static_cast<machine*>(self);
    m.last_block = static_cast<std::uint32_t>(address);
    m.last_block_size = size;
    m.block_serial_++;
    m.instructions_ += size / 4;
    // The engine reports no translation for the first block of a run: it is scanned here.
    if (m.scan_next_block_) {
        m.scan_next_block_ = false;
        m.scan_block(static_cast<std::uint32_t>(address), size);
    }
}

void machine::on_new_block(uc_engine*, uc_tb* block, uc_tb*, void* self) {
    static_cast<machine*>(self)->scan_block(static_cast<std::uint32_t>(block->pc), block->size);
}

void machine::scan_block(std::uint32_t address, std::uint32_t size) {
    if (stop_ != stop_reason::none) return;
    if (!copy_entered_ && caches_.copy().contains(kseg0_of(address))) {
        copy_entered_ = true;
        caches_.entering_copy(address);
    }
    if (!ram_.holds(address, size)) return;
    for (std::uint32_t pc = address; pc < address + size; pc += 4) {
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

void machine::hooked_instruction(std::uint32_t pc) {
    if (stop_ != stop_reason::none) return;
    if (pc == config_.kernel_entry && !result.kernel_entered) {
        // The first execution of the entry is the program's own start, when they coincide.
        if (kernel_entry_hits_++ > 0 || program_.entry != config_.kernel_entry) {
            enter_kernel(pc);
            if (stop_ != stop_reason::none) return;
        }
    }
    // The hook stays when the code under it is overwritten: what counts is the word there now.
    if (!ram_.holds(pc, 4)) return;
    std::uint32_t word = ram_.word(pc);
    switch (classify(word, pc)) {
    case special_kind::cache:
        caches_.operation(cache_op(word), gpr(field_rs(word)) + field_simm16(word), pc);
        break;
    case special_kind::sync:
        if (result.syncs.size() < max_recorded_events) result.syncs.push_back({pc, place_of(pc)});
        break;
    case special_kind::mtc0:
        record_cp0(field_rd(word), mtc0_sel(word), gpr(field_rt(word)), pc);
        break;
    case special_kind::spin:
        result.end = ending::halted;
        result.pc = pc;
        request_stop(stop_reason::spin);
        break;
    case special_kind::none:
        break;
    }
}

void machine::enter_kernel(std::uint32_t pc) {
    result.kernel_entered = true;
    handover& h = result.at_handover;
    h.pc = pc;
    for (unsigned i = 0; i < 4; i++)
        h.a[i] = gpr(4 + i);
    h.sp = gpr(29);
    h.ra = gpr(31);
    uc_reg_read(uc_, UC_MIPS_REG_CP0_STATUS, &h.status);
    if (result.cp0.cause.written) h.cause = result.cp0.cause.value;
    // The block hook has counted the entry's whole block already.
    const bool in_last_block = pc >= last_block && pc - last_block < last_block_size;
    h.instructions = instructions_ - (in_last_block ? (last_block + last_block_size - pc) / 4 : 0);
    caches_.entering_kernel(pc);
    if (config_.stop_at_kernel) {
        result.end = ending::kernel_entered;
        result.pc = pc;
        request_stop(stop_reason::kernel);
    }
}

void machine::record_cp0(unsigned reg, unsigned sel, std::uint32_t value, std::uint32_t pc) {
    if (result.cp0_writes.size() < max_recorded_events)
        result.cp0_writes.push_back({reg, sel, value, pc});
    if (sel != 0) return;
    cp0_value* target = nullptr;
    switch (reg) {
    case CP0_STATUS:
        target = &result.cp0.status;
        break;
    case CP0_CAUSE:
        target = &result.cp0.cause;
        break;
    case CP0_COUNT:
        target = &result.cp0.count;
        break;
    case CP0_COMPARE:
        target = &result.cp0.compare;
        break;
    case CP0_WATCHLO:
        target = &result.cp0.watch_lo;
        break;
    case CP0_WATCHHI:
        target = &result.cp0.watch_hi;
        break;
    default:
        return;
    }
    *target = {true, value};
}

// The engine tells a device or watchdog callback the address but not the instruction; the
// registers are current, so the load or store of the running block whose base and offset give
// that address is the one: the first such after the access located before in the same run of the
// block, since its accesses come in program order.
std::uint32_t machine::access_pc(bool store, std::uint32_t address, unsigned size) {
    if (!ram_.holds(last_block, last_block_size)) return last_block;
    std::uint32_t start = access_serial_ == block_serial_ ? access_pc_ + 4 : last_block;
    for (std::uint32_t pc = start; pc < last_block + last_block_size; pc += 4) {
        std::uint32_t word = ram_.word(pc);
        memory_access access = decode_memory_access(word);
        if (!access.valid || access.store != store) continue;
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
    return last_block;
}

std::uint64_t machine::on_uart_read(uc_engine*, std::uint64_t offset, unsigned size, void* self) {
    auto& m = *static_cast<machine*>(self);
    auto at = static_cast<std::uint32_t>(offset);
    // Every access is located, so that two in one block are told apart.
    std::uint32_t pc = m.access_pc(false, uart_page_physical + at, size);
    return m.uart_.read(at, size, pc);
}

void machine::on_uart_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* self) {
    auto& m = *static_cast<machine*>(self);
    auto at = static_cast<std::uint32_t>(offset);
    std::uint32_t pc = m.access_pc(true, uart_page_physical + at, size);
    m.uart_.write(at, size, static_cast<std::uint32_t>(value), pc);
}

void machine::on_forbidden(uc_engine*, uc_mem_type type, std::uint64_t address, int size,
                           std::int64_t, void* self) {
    static_cast<machine*>(self)->forbidden(
        type == UC_MEM_WRITE, static_cast<std::uint32_t>(address), static_cast<unsigned>(size));
}

void machine::forbidden(bool store, std::uint32_t address, unsigned size) {
    // They watch the loader: from the hand-over on, memory is the kernel's to use.
    if (result.kernel_entered) return;
    if (const auto first = watches_.first_forbidden(store, address, size))
        violations_.report(store ? violation_kind::forbidden_write : violation_kind::forbidden_read,
                           *first, access_pc(store, physical_of(address), size));
}

void machine::on_probe(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    static_cast<machine*>(self)->probe_pc = static_cast<std::uint32_t>(address);
}

void machine::on_boot_main(uc_engine*, std::uint64_t address, std::uint32_t, void* self) {
    auto& m = *static_cast<machine*>(self);
    if (m.boot_main_entered_ || m.stop_ != stop_reason::none) return;
    m.boot_main_entered_ = true;
    check_startup(m.config_, m.program_, m.ram_, m.gpr(29), static_cast<std::uint32_t>(address),
                  m.violations_);
}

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
    m.bad_access_.pc =
        fetch ? m.bad_access_.address
              : m.access_pc(store, physical_of(m.bad_access_.address), static_cast<unsigned>(size));
    return false;
}

code_place machine::place_of(std::uint32_t pc) const {
    std::uint32_t address = kseg0_of(pc);
    if (!unmapped_segment(pc)) return code_place::other;
    if (result.kernel_entered && caches_.kernel().contains(address)) return code_place::kernel;
    if (address >= program_.load_range.begin && address < program_.load_range.end)
        return code_place::load;
    if (caches_.copy().contains(address)) return code_place::link;
    return code_place::other;
}

void machine::run() {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    auto deadline = start + std::chrono::duration_cast<clock::duration>(
                                std::chrono::duration<double>(config_.max_seconds));
    std::uint32_t pc = program_.entry;
    uc_err error = UC_ERR_OK;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            result.end = ending::time_limit;
            result.pc = pc;
            break;
        }
        stop_ = stop_reason::none;
        start_pc_ = pc;
        blocks_at_start_ = block_serial_;
        error = uc_emu_start(uc_, pc, 0, static_cast<std::uint64_t>(left.count()), 0);
        if (stop_ == stop_reason::rescan) {
            for (std::uint32_t address : pending_hooks_)
                add_code_hook(reinterpret_cast<void*>(on_hooked_instruction), address, address);
            pending_hooks_.clear();
            check_engine(uc_ctl_remove_cache(uc_, std::uint64_t{rescan_address_},
                                             std::uint64_t{rescan_address_} + rescan_size_),
                         "drop a translated block");
            pc = rescan_address_;
            continue;
        }
        finish(error);
        break;
    }
    result.seconds = std::chrono::duration<double>(clock::now() - start).count();
    if (config_.count_insns) result.instructions = instructions_;
    result.trailing_lsr_reads = uart_.trailing_reads();
    for (const dump_request& dump : config_.dumps)
        result.dumps.emplace_back(ram_.at(dump.address), ram_.at(dump.address) + dump.length);
}

// A fetch from an address off a word raises the address error before any block of it exists, so
// neither the block hook nor the probe sees it: the address is where this emulation started (the
// firmware's entry), or the target of the jump through a register that ended the last block.
std::optional<std::uint32_t> machine::misaligned_fetch() const {
    if (exception_ != 12) return std::nullopt;
    if (block_serial_ == blocks_at_start_) {
        if (start_pc_ % 4 != 0) return start_pc_;
        return std::nullopt;
    }
    if (last_block_size < 8 || !ram_.holds(last_block, last_block_size)) return std::nullopt;
    const std::uint32_t jump = ram_.word(last_block + last_block_size - 8);
    if (!is_jump_register(jump)) return std::nullopt;
    const std::uint32_t target = gpr(field_rs(jump));
    if (target % 4 != 0) return target;
    return std::nullopt;
}

void machine::finish(uc_err error) {
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_MIPS_REG_PC, &pc);
    if (stop_ == stop_reason::spin || stop_ == stop_reason::kernel) return;
    result.end = ending::fault;
    if (stop_ == stop_reason::exception) {
        result.fault = exception_name(exception_);
        if (const auto address = misaligned_fetch()) {
            result.pc = *address;
            return;
        }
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
    uc_query(uc_, UC_QUERY_TIMEOUT, &timed_out);
    if (timed_out) {
        result.end = ending::time_limit;
        result.pc = pc;
        return;
    }
    // WAIT with interrupts off: the processor sleeps for good, as in a spin.
    if (ram_.holds(pc - 4, 4) && is_wait(ram_.word(pc - 4))) {
        result.end = ending::halted;
        result.pc = pc - 4;
        return;
    }
    result.fault = "execution stopped at " + hex(pc) + " for no reason the board knows";
    result.pc = pc;
}

// Once the loader has jumped into the kernel, the boot has done its part: a fault after that is the
// kernel's (a real one expects a machine the board is not), kept beside an ending at the entry.
void settle_kernel_fault(board_result& result) {
    if (result.end != ending::fault || !result.kernel_entered) return;
    result.kernel_fault = fault_in_kernel{result.pc, result.fault};
    result.end = ending::kernel_entered;
    result.pc = result.at_handover.pc;
    result.fault.clear();
}

} // namespace

board_result run_board(const board_config& config) {
    // The executable is checked before any RAM is set up.
    host::elf_image image = host::read_elf(config.elf, config.elf_name);
    machine first(config, image, {});
    first.run();
    if (!first.pc_needs_probe) {
        settle_kernel_fault(first.result);
        return std::move(first.result);
    }

    // Run again, identically and quietly, with every instruction of the failing block watched.
    board_config quiet = config;
    quiet.live_console = false;
    quiet.dumps.clear();
    quiet.profile = nullptr;
    machine second(quiet, image, {first.last_block, first.last_block + first.last_block_size});
    second.run();
    board_result result = std::move(first.result);
    if (second.result.end == ending::fault && second.probe_pc != 0) result.pc = second.probe_pc;
    settle_kernel_fault(result);
    return result;
}

} // namespace board
