// What the board holds against the program: the record of violations, and the watches on memory
// that the loader must neither read nor write (--forbid-read, --forbid-write) until the kernel is
// entered. Used by the machine (board/machine.cpp) and the device models.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "board/board.hpp"

namespace board {

// Every violation counted; the first max_recorded_events kept in the result.
class violation_log {
  public:
    explicit violation_log(board_result& result) : result_(result) {}
    void report(violation_kind kind, std::uint32_t address, std::uint32_t pc);

  private:
    board_result& result_;
};

// One engine memory hook that a watch needs: loads or stores over [begin, end).
struct watch_hook {
    bool store;
    std::uint32_t begin;
    std::uint32_t end;
};

class watches {
  public:
    explicit watches(const board_config& config) : config_(config) {}

    // The hooks to add. A range in KSEG0 or KSEG1 is watched through both windows onto the same
    // RAM; a hook sees the first byte of an access, so each starts 3 bytes early and access()
    // tests the overlap.
    std::vector<watch_hook> hooks() const;

    // The first watched byte that an access of size bytes at address touches, if any.
    std::optional<std::uint32_t> first_forbidden(bool store, std::uint32_t address,
                                                 unsigned size) const;

  private:
    const board_config& config_;
};

} // namespace board
