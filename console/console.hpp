// The serial console: the UART writer, the counted-run writer and the printf-style format engine.
// boot_main prints every message through console_printf; nothing else touches the UART.
// C linkage keeps the symbol names in the image's symbol list the routines' own.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {

// Sends the low 8 bits of character and returns once the transmitter is empty again, so the
// character has left the UART.
void uart_put_char(std::uint32_t character);

// The output routine of the format engine: sends count bytes from characters, each line feed
// followed by a carriage return. argument is not read. A count of 0 or less, or a run of exactly
// one NUL, sends nothing.
void console_write(std::uint32_t argument, const char* characters, std::int32_t count);

// The format engine: writes format through console_write, one literal run or one conversion at a
// time, taking the values of the conversions from arguments. A literal run or a conversion of more
// than 256 characters stops the system with "fatal error in lp_Print!".
void lp_Print(const char* format, std::va_list arguments);

// The printf-style entry. Each value is one 32-bit word: a std::uint32_t for the numeric
// conversions (b o O d D u U x X) and for c, a const char* for s (on the board a 32-bit word too;
// on the host a pointer, read as one).
void console_printf(const char* format, ...);
}
