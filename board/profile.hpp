// Where a run's instructions go: a block hook that counts the executions of every translated
// block, read back as counts per instruction address and per symbol of the linked image (mkloader
// leaves it as loader.linked). Attached by run_board() when board_config::profile is set; read by
// mt7621-board --profile and by boot-bench.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct uc_struct;

namespace board {

class instruction_profile {
  public:
    // Adds the block hook; the profile must outlive the engine's runs.
    void attach(uc_struct* uc);

    // Executions of each instruction address (virtual, as the program ran it).
    std::map<std::uint32_t, std::uint64_t> per_pc();

    // Also counts, for each routine entry given, every instruction from that entry up to the
    // return to its caller (the ra at the entry), whatever it calls included; all its calls added.
    void count_calls(const std::vector<std::uint32_t>& entries);
    const std::vector<std::uint64_t>& call_instructions() const { return call_totals_; }

  private:
    static void on_block(uc_struct*, std::uint64_t address, std::uint32_t size, void* self);
    void flush();
    void follow_calls(uc_struct* uc, std::uint32_t address, std::uint32_t size);

    // A block is its address and its size: the engine may translate one address twice with
    // different ends. The small direct-mapped table in front of the map keeps the hook cheap on a
    // decoder's few hot blocks.
    struct slot {
        std::uint64_t key = 0;
        std::uint64_t count = 0;
    };
    static constexpr std::size_t slots = 4096;
    std::vector<slot> recent_ = std::vector<slot>(slots);
    std::unordered_map<std::uint64_t, std::uint64_t> blocks_;

    struct open_call {
        std::size_t routine;
        std::uint32_t return_address;
    };
    std::vector<std::uint32_t> call_entries_;
    std::vector<std::uint64_t> call_totals_;
    std::vector<open_call> open_calls_;
};

struct code_symbol {
    std::uint32_t address;
    std::string name;
};

// The symbols of a linked image's symbol table (host::read_elf_symbols), by address, C++ names
// demangled ("f()" rather than "_Z1fv").
std::vector<code_symbol> code_symbols(const std::map<std::string, std::uint32_t>& symbols);

struct symbol_count {
    std::string name;
    std::uint64_t instructions;
};

// Where the image's code runs from before it has moved itself: addresses in [begin, begin + size)
// count as the same offset from link_base, where the symbols lie.
struct code_alias {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
    std::uint32_t link_base = 0;
};

// The address of the first symbol whose name is name or starts with name followed by "(", or
// nullopt.
std::optional<std::uint32_t> symbol_address(const std::vector<code_symbol>& symbols,
                                            const std::string& name);

// Instructions per symbol, most first: an address counts for the last symbol at or below it, and
// "?" takes addresses below every symbol.
std::vector<symbol_count> per_symbol(const std::map<std::uint32_t, std::uint64_t>& counts,
                                     const std::vector<code_symbol>& symbols,
                                     const code_alias& alias = {});

// The per-symbol table, then every address with its count and symbol + offset.
std::string profile_listing(const std::map<std::uint32_t, std::uint64_t>& counts,
                            const std::vector<code_symbol>& symbols, const code_alias& alias = {});

} // namespace board
