// The demo kernel: what the loader starts when no real kernel is given. It shows on the UART the
// four words it was entered with and the stack pointer it was given, checks its image against the
// CRC-32 stored as the image's last word at build time, and spins. Called by entry.S.
#include <cstdint>

#include "console/uart.h"
#include "platform/hw.hpp"

// From demo.ld: the image's first byte and its last word, the CRC of every byte before it.
extern "C" const std::uint8_t demo_image_start[];
extern "C" const std::uint32_t demo_image_crc;

namespace {

void wait_until_transmitter_empty() {
    while ((mmio_read32(UART_BASE + UART_LSR) & LSR_TEMT) == 0) {
    }
}

// Like the loader's console: the UART is idle before each character and again after it.
void put_char(char c) {
    wait_until_transmitter_empty();
    mmio_write32(UART_BASE + UART_THR, static_cast<std::uint8_t>(c));
    wait_until_transmitter_empty();
}

void put_string(const char* text) {
    for (; *text; text++) {
        put_char(*text);
        if (*text == '\n') put_char('\r');
    }
}

void put_hex(std::uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        unsigned digit = (value >> shift) & 15;
        put_char(static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10));
    }
}

// CRC-32 as zlib and the build compute it: reflected polynomial 0xEDB88320, all ones in and out.
std::uint32_t crc32(const std::uint8_t* bytes, std::uint32_t length) {
    std::uint32_t crc = 0xFFFF'FFFF;
    for (std::uint32_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB8'8320u & (0u - (crc & 1)));
    }
    return ~crc;
}

} // namespace

// entry.S relies on this signature: a0-a3 as the kernel found them, then its given sp.
extern "C" [[noreturn]] void demo_main(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2,
                                       std::uint32_t a3, std::uint32_t entry_sp) {
    put_string("demo kernel: a0=");
    put_hex(a0);
    put_string(" a1=");
    put_hex(a1);
    put_string(" a2=");
    put_hex(a2);
    put_string(" a3=");
    put_hex(a3);
    put_string(" sp=");
    put_hex(entry_sp);
    put_string("\n");

    auto length = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&demo_image_crc) -
                                             reinterpret_cast<std::uintptr_t>(demo_image_start));
    bool intact = crc32(demo_image_start, length) == demo_image_crc;
    put_string(intact ? "image intact\n" : "image corrupted\n");
    spin_forever();
}
