// The UART as the board models it: THR takes a character, LSR tells when the transmitter is empty
// again (optionally only after some reads: --uart-busy), and every other access to the UART's page
// is a violation. The machine (board/machine.cpp) maps the page and forwards each access here.
#pragma once

#include <cstdint>

#include "board/board.hpp"
#include "board/watches.hpp"

namespace board {

class uart_model {
  public:
    uart_model(const board_config& config, board_result& result, violation_log& violations)
        : config_(config), result_(result), violations_(violations) {}

    // An access at offset into the UART's page by the instruction at pc.
    std::uint32_t read(std::uint32_t offset, unsigned size, std::uint32_t pc);
    void write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint32_t pc);

    // LSR reads since the last character was seen complete.
    std::uint32_t trailing_reads() const { return reads_pending_; }

  private:
    void transmit(std::uint8_t byte);

    const board_config& config_;
    board_result& result_;
    violation_log& violations_;
    std::uint32_t busy_reads_left_ = 0;
    std::uint32_t reads_pending_ = 0;
    bool awaiting_empty_ = false;
};

} // namespace board
