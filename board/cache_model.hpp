// The caches over the regions of RAM that are executed later (the image's copy at the link base,
// the kernel), line by line, without watching a single store: a line is dirty when its bytes differ
// from what was last written back. A store that leaves a line as it was is not seen, and it could
// not make the caches disagree either. The machine (board/machine.cpp) calls it at CACHE
// instructions and when execution enters a region.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "board/board.hpp"
#include "board/watches.hpp"

namespace board {

class cache_model {
  public:
    cache_model() = default;

    // range is line-aligned KSEG0; ram points at its first byte in the host's copy of RAM.
    cache_model(address_range range, const std::uint8_t* ram)
        : range_(range), ram_(ram), memory_(ram, ram + (range.end - range.begin)),
          fresh_((range.end - range.begin) / cache_line, 0) {}

    address_range range() const { return range_; }
    bool contains(std::uint32_t line) const { return line >= range_.begin && line < range_.end; }

    // Stores not yet written back: the data cache holds bytes that memory lacks.
    bool dirty(std::uint32_t line) const {
        return std::memcmp(ram_ + offset(line), memory_.data() + offset(line), cache_line) != 0;
    }

    // Hit_Writeback_Inv_D: memory takes the line's bytes; the instruction cache may still hold
    // the old ones until Hit_Invalidate_I.
    void write_back(std::uint32_t line) {
        if (!dirty(line)) return;
        std::memcpy(memory_.data() + offset(line), ram_ + offset(line), cache_line);
        fresh_[offset(line) / cache_line] = 1;
    }

    // Hit_Invalidate_I; on a dirty line it is too early, and the caller reports it.
    void invalidate_instructions(std::uint32_t line) { fresh_[offset(line) / cache_line] = 0; }

    // What executing the line now would meet, if anything.
    template <typename report> void check(std::uint32_t pc, report&& on_violation) const {
        for (std::uint32_t line = range_.begin; line != range_.end; line += cache_line) {
            if (dirty(line))
                on_violation(violation_kind::not_written_back, line, pc);
            else if (fresh_[offset(line) / cache_line])
                on_violation(violation_kind::not_invalidated, line, pc);
        }
    }

  private:
    std::uint32_t offset(std::uint32_t line) const { return line - range_.begin; }

    address_range range_{};
    const std::uint8_t* ram_ = nullptr;
    std::vector<std::uint8_t> memory_; // the bytes as DRAM holds them
    std::vector<std::uint8_t> fresh_;  // per line: written back, instruction line not invalidated
};

// Both regions and the counts of every cache operation, by region.
class caches {
  public:
    caches(board_result& result, violation_log& violations)
        : result_(result), violations_(violations) {}

    // The regions, line-aligned KSEG0, and the host's copy of RAM from physical 0.
    void set_regions(address_range copy, address_range kernel, const std::uint8_t* ram);

    const cache_model& copy() const { return copy_; }
    const cache_model& kernel() const { return kernel_; }

    // The CACHE instruction at pc: op on the line that holds address.
    void operation(std::uint32_t op, std::uint32_t address, std::uint32_t pc);

    // Execution enters the image's copy, or the kernel, at pc: every line must be consistent.
    void entering_copy(std::uint32_t pc) { check(copy_, pc); }
    void entering_kernel(std::uint32_t pc) { check(kernel_, pc); }

  private:
    void check(const cache_model& model, std::uint32_t pc) {
        model.check(pc, [this](violation_kind kind, std::uint32_t line, std::uint32_t at) {
            violations_.report(kind, line, at);
        });
    }

    board_result& result_;
    violation_log& violations_;
    cache_model copy_, kernel_;
};

} // namespace board
