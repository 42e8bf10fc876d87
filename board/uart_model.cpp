// The UART model: the console bytes, the LSR reads around each, and the accesses the part would
// not take.
#include "board/uart_model.hpp"

#include <cstdio>

#include "board/memory_map.hpp"

namespace board {
namespace {

constexpr std::uint32_t thr_offset = (uart_base_physical - uart_page_physical) + UART_THR;
constexpr std::uint32_t lsr_offset = (uart_base_physical - uart_page_physical) + UART_LSR;

std::uint32_t register_address(std::uint32_t offset) {
    return kseg1_of_physical(uart_page_physical + offset);
}

} // namespace

std::uint32_t uart_model::read(std::uint32_t offset, unsigned size, std::uint32_t pc) {
    if (offset != lsr_offset || size != 4) {
        violations_.report(violation_kind::uart_access, register_address(offset), pc);
        return 0;
    }
    bool empty = busy_reads_left_ == 0;
    if (!empty) busy_reads_left_--;
    if (awaiting_empty_) {
        result_.chars.back().reads_after++;
        awaiting_empty_ = !empty;
    } else {
        reads_pending_++;
    }
    // While busy the holding register is already free but the shift register still sends: only
    // LSR_TEMT tells that the character has left.
    return empty ? (LSR_TEMT | LSR_THRE) : LSR_THRE;
}

void uart_model::write(std::uint32_t offset, unsigned size, std::uint32_t value, std::uint32_t pc) {
    if (offset != thr_offset || size != 4) {
        violations_.report(violation_kind::uart_access, register_address(offset), pc);
        // A narrower store to THR still reaches it on the real part; the byte is kept.
        if (offset == thr_offset) transmit(static_cast<std::uint8_t>(value));
        return;
    }
    if (busy_reads_left_ > 0)
        violations_.report(violation_kind::uart_store_while_busy, register_address(offset), pc);
    transmit(static_cast<std::uint8_t>(value));
}

void uart_model::transmit(std::uint8_t byte) {
    result_.console.push_back(static_cast<char>(byte));
    result_.chars.push_back({byte, reads_pending_, 0});
    reads_pending_ = 0;
    awaiting_empty_ = true;
    busy_reads_left_ = config_.uart_busy;
    if (config_.live_console) {
        std::fputc(byte, stdout);
        std::fflush(stdout);
    }
}

} // namespace board
