// The caches over one region of RAM that is executed later (the image's copy at the link base, the
// kernel), line by line, without watching a single store: a line is dirty when its bytes differ
// from what was last written back. A store that leaves a line as it was is not seen, and it could
// not make the caches disagree either. Used by board.cpp at CACHE instructions and region entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "board/board.hpp"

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

} // namespace board
