// The board's memory map: RAM from physical 0, the UART's page as MMIO, and how the processor's
// unmapped windows KSEG0 and KSEG1 reach both. The engine maps physical addresses; the program,
// the hooks and this interface use virtual ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "board/board.hpp"
#include "console/uart.h"
#include "platform/cpu.h"

namespace board {

constexpr std::uint32_t kseg0_base = 0x8000'0000;
constexpr std::uint32_t kseg1_base = 0xA000'0000;
constexpr std::uint32_t physical_mask = 0x1FFF'FFFF;
// KSEG0 and KSEG1 differ in this bit alone: the two windows onto the same physical address.
constexpr std::uint32_t window_bit = kseg0_base ^ kseg1_base;

constexpr std::uint32_t uart_base_physical = UART_BASE & physical_mask;
constexpr std::uint32_t uart_page_physical = uart_base_physical & ~0xFFFu;
constexpr std::uint32_t uart_page_size = 0x1000;
constexpr std::uint32_t max_ram_mib = 480; // RAM must end below the UART's page
static_assert(std::uint64_t{max_ram_mib} << 20 <= uart_page_physical);

// KSEG0 or KSEG1: a fixed window onto physical memory, with no TLB in the way.
constexpr bool unmapped_segment(std::uint32_t address) {
    return address >= kseg0_base && address < 0xC000'0000u;
}
constexpr std::uint32_t physical_of(std::uint32_t address) {
    return address & physical_mask;
}
constexpr std::uint32_t kseg0_of(std::uint32_t address) {
    return physical_of(address) | kseg0_base;
}
constexpr std::uint32_t kseg1_of_physical(std::uint32_t physical_address) {
    return physical_address | kseg1_base;
}
constexpr std::uint32_t align_down(std::uint32_t value) {
    return value & ~std::uint32_t{cache_line - 1};
}
constexpr std::uint64_t align_up(std::uint64_t value) {
    return (value + cache_line - 1) & ~std::uint64_t{cache_line - 1};
}

// "0x%08x", for messages.
std::string hex(std::uint32_t value);

// What RAM holds at a physical address (a multiple of 4) before anything is loaded.
inline std::uint32_t ram_fill_word(const std::optional<std::uint32_t>& fill,
                                   std::uint32_t physical_address) {
    return fill ? *fill : ram_pattern_word(physical_address);
}

// The board's RAM: host memory that the engine maps at physical 0, every word ram_fill_word()
// before anything is loaded.
class ram_buffer {
  public:
    ram_buffer(std::size_t size, std::optional<std::uint32_t> fill);
    ~ram_buffer();
    ram_buffer(const ram_buffer&) = delete;
    ram_buffer& operator=(const ram_buffer&) = delete;

    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    // Whether [address, address + length) lies in RAM through one unmapped window.
    bool holds(std::uint32_t address, std::uint32_t length) const {
        return unmapped_segment(address) && std::uint64_t{physical_of(address)} + length <= size_ &&
               (length == 0 || unmapped_segment(address + length - 1));
    }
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

} // namespace board
