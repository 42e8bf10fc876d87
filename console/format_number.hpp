// format_number: one unsigned 32-bit value as text in a caller's buffer. Called by lp_Print for
// every numeric conversion.
#pragma once

#include <cstdint>

// Writes the digits of value in base, a minus sign when negative is non-zero, padded to width
// (sign included): left-adjusted with spaces, or right-adjusted with pad (zeros go between the
// sign and the digits). Returns the count written; nothing past it is touched and no NUL is added.
// The buffer must hold max(width, 33) characters and base must be at least 2.
std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                           std::uint32_t negative, std::int32_t width, std::uint32_t left_adjust,
                           char pad, std::uint32_t upper_case);
