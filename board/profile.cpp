// The instruction profile (see profile.hpp): block executions counted by a hook, spread over the
// block's instructions when read, and summed per symbol.
#include "board/profile.hpp"

#include <unicorn/unicorn.h>

#include <cxxabi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "board/board.hpp"
#include "board/engine.hpp"

namespace board {

// Unicorn takes a begin above the end, here 1 and 0, as "every address". The engine keeps this as
// the hook's user data, so the object must not move either while the engine can run. The hook
// handle is dropped, so the hook stays for the engine's life.
void instruction_profile::attach(uc_struct* uc) {
    uc_hook hook;
    check_engine(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), this,
                             std::uint64_t{1}, std::uint64_t{0}),
                 "add the profile's block hook");
}

void instruction_profile::on_block(uc_struct* uc, std::uint64_t address, std::uint32_t size,
                                   void* self) {
    auto& p = *static_cast<instruction_profile*>(self);
    // The address fills the upper 32 bits and the size the lower, which per_pc() takes apart
    // again. For a block at 0x80001000 of 0x20 bytes the slot is (0x20000400 ^ 0x20) & 0xFFF =
    // 0x420.
    const std::uint64_t key = (address << 32) | size;
    slot& s = p.recent_[((address >> 2) ^ size) & (slots - 1)];
    // Another block held this slot: its count moves to the map before the slot is reused, so a
    // collision costs time but no counts. An unused slot has count 0 and adds no entry.
    if (s.key != key) {
        if (s.count) p.blocks_[s.key] += s.count;
        s = {key, 0};
    }
    ++s.count;
    if (!p.call_entries_.empty()) p.follow_calls(uc, static_cast<std::uint32_t>(address), size);
}

// Starts afresh: earlier totals and open calls are dropped. Total i belongs to entries[i], and an
// empty list turns call tracking off.
void instruction_profile::count_calls(const std::vector<std::uint32_t>& entries) {
    call_entries_ = entries;
    call_totals_.assign(entries.size(), 0);
    open_calls_.clear();
}

// A call enters its routine with a jump that ends a block, and returns to the address after the
// jump's delay slot, which starts a block too; so block starts are all there is to watch.
void instruction_profile::follow_calls(uc_struct* uc, std::uint32_t address, std::uint32_t size) {
    // Closing comes before opening and adding, so the block at the return address is not charged
    // to the routine that just ended. One address can close several calls: a routine entered by a
    // tail jump has its caller's ra.
    while (!open_calls_.empty() && open_calls_.back().return_address == address)
        open_calls_.pop_back();
    for (std::size_t i = 0; i < call_entries_.size(); ++i) {
        if (call_entries_[i] != address) continue;
        // The loader calls nothing recursively: a block back at an entry is a loop inside.
        if (std::any_of(open_calls_.begin(), open_calls_.end(),
                        [i](const open_call& call) { return call.routine == i; }))
            continue;
        std::uint32_t ra = 0;
        uc_reg_read(uc, UC_MIPS_REG_RA, &ra);
        open_calls_.push_back({i, ra});
    }
    // Each open call gets the whole block, so a nested routine's instructions count for it and for
    // the tracked routines around it. A block of 0x20 bytes adds 8.
    for (const open_call& call : open_calls_)
        call_totals_[call.routine] += size / 4;
}

// Empties the slots as it adds them to the map, so repeated calls count nothing twice and counting
// can go on afterwards.
void instruction_profile::flush() {
    for (slot& s : recent_) {
        if (s.count) blocks_[s.key] += s.count;
        s = {};
    }
}

// Gives every instruction of a block that block's number of executions: 12 bytes at 0x80001000 run
// 5 times add 5 to 0x80001000, 0x80001004 and 0x80001008. Blocks that overlap add up.
std::map<std::uint32_t, std::uint64_t> instruction_profile::per_pc() {
    flush();
    std::map<std::uint32_t, std::uint64_t> counts;
    for (const auto& [key, executions] : blocks_) {
        const auto address = static_cast<std::uint32_t>(key >> 32);
        const auto size = static_cast<std::uint32_t>(key);
        for (std::uint32_t offset = 0; offset < size; offset += 4)
            counts[address + offset] += executions;
    }
    return counts;
}

std::vector<code_symbol> code_symbols(const std::map<std::string, std::uint32_t>& symbols) {
    std::vector<code_symbol> out;
    for (const auto& [mangled, address] : symbols) {
        std::string name = mangled;
        int status = 0;
        // Returns null for a name that is not a mangled one, and the name then stays as it is. The
        // result is allocated with malloc, hence the free.
        char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        if (demangled && status == 0) name = demangled;
        std::free(demangled);
        out.push_back({address, name});
    }
    std::stable_sort(out.begin(), out.end(), [](const code_symbol& a, const code_symbol& b) {
        return a.address < b.address;
    });
    return out;
}

std::optional<std::uint32_t> symbol_address(const std::vector<code_symbol>& symbols,
                                            const std::string& name) {
    // The added "(" keeps "boot" from matching "boot_main", while "boot(int)" still matches.
    for (const code_symbol& s : symbols)
        if (s.name == name || s.name.starts_with(name + "(")) return s.address;
    return std::nullopt;
}

namespace {

// The symbol holding pc, or nullptr below every symbol.
const code_symbol* symbol_of(std::uint32_t pc, const std::vector<code_symbol>& symbols,
                             const code_alias& alias) {
    // The unsigned subtraction checks both bounds at once: a pc below begin wraps to a huge value
    // and fails. The default alias has size 0 and matches nothing.
    if (pc - alias.begin < alias.size) pc = pc - alias.begin + alias.link_base;
    // Needs symbols sorted by address, as code_symbols() returns them. Symbols have no end here,
    // so any address above the last one counts for it.
    auto after =
        std::upper_bound(symbols.begin(), symbols.end(), pc,
                         [](std::uint32_t a, const code_symbol& s) { return a < s.address; });
    return after == symbols.begin() ? nullptr : &*(after - 1);
}

} // namespace

std::vector<symbol_count> per_symbol(const std::map<std::uint32_t, std::uint64_t>& counts,
                                     const std::vector<code_symbol>& symbols,
                                     const code_alias& alias) {
    // Sums go by name, so symbols that share a name share a row.
    std::map<std::string, std::uint64_t> sums;
    for (const auto& [pc, count] : counts) {
        const code_symbol* symbol = symbol_of(pc, symbols, alias);
        sums[symbol ? symbol->name : "?"] += count;
    }
    std::vector<symbol_count> table;
    for (const auto& [name, count] : sums)
        table.push_back({name, count});
    // Equal counts keep the map's name order, which makes the table repeatable.
    std::stable_sort(table.begin(), table.end(), [](const symbol_count& a, const symbol_count& b) {
        return a.instructions > b.instructions;
    });
    return table;
}

std::string profile_listing(const std::map<std::uint32_t, std::uint64_t>& counts,
                            const std::vector<code_symbol>& symbols, const code_alias& alias) {
    std::string text;
    char line[160];
    std::uint64_t total = 0;
    for (const auto& [pc, count] : counts)
        total += count;
    std::snprintf(line, sizeof line, "# %" PRIu64 " instructions\n# per symbol\n", total);
    text += line;
    for (const symbol_count& s : per_symbol(counts, symbols, alias)) {
        std::snprintf(line, sizeof line, "%14" PRIu64 " %6.2f%%  %s\n", s.instructions,
                      total ? 100.0 * static_cast<double>(s.instructions) / total : 0.0,
                      s.name.c_str());
        text += line;
    }
    text += "# per address\n";
    for (const auto& [pc, count] : counts) {
        const code_symbol* symbol = symbol_of(pc, symbols, alias);
        // The line shows the address as executed, but the offset is taken after the move to
        // link_base, where the symbols lie. Without a symbol, the offset is that whole address.
        const std::uint32_t at =
            pc - alias.begin < alias.size ? pc - alias.begin + alias.link_base : pc;
        std::snprintf(line, sizeof line, "0x%08x %14" PRIu64 "  %s+0x%x\n", pc, count,
                      symbol ? symbol->name.c_str() : "?", symbol ? at - symbol->address : at);
        text += line;
    }
    return text;
}

} // namespace board
