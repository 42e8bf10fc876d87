// The bottom of the serial console: one character to the UART, and the counted-run writer through
// which lp_Print writes everything. The UART is used with the line settings the firmware left.
#include "console/console.hpp"

#include "console/uart.h"
#include "platform/hw.hpp"

namespace {

// Bit 6 of the line status register is set only when both the holding register and the shift
// register are empty: the previous character has left the line, not just the holding register.
void wait_until_transmitter_empty() {
    while ((mmio_read32(UART_BASE + UART_LSR) & LSR_TEMT) == 0) {
    }
}

} // namespace

void uart_put_char(std::uint32_t character) {
    wait_until_transmitter_empty();
    mmio_write32(UART_BASE + UART_THR, character);
    // Waiting here too means a message is complete on the line when its call returns, even the
    // last one before a halt or the jump into the kernel.
    wait_until_transmitter_empty();
}

void console_write(std::uint32_t, const char* characters, std::int32_t count) {
    // A lone NUL is how lp_Print ends every format; it must not reach the line.
    if (count == 1 && characters[0] == '\0') return;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(characters[i]);
        uart_put_char(byte);
        if (byte == '\n') uart_put_char('\r');
    }
}
