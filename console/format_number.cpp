// format_number: the number formatter behind lp_Print's numeric conversions. The text is built
// back to front at the start of the buffer, then turned round in place, so no second buffer and
// no table of digits is needed.
#include "console/format_number.hpp"

namespace {

char digit_character(std::uint32_t digit, std::uint32_t upper_case) {
    if (digit < 10) return static_cast<char>('0' + digit);
    return static_cast<char>((upper_case != 0 ? 'A' : 'a') + (digit - 10));
}

// Turns buffer[front..back] round; an empty or one-character range stays as it is.
void reverse(char* buffer, std::int32_t front, std::int32_t back) {
    while (front < back) {
        char swapped = buffer[front];
        buffer[front] = buffer[back];
        buffer[back] = swapped;
        ++front;
        --back;
    }
}

} // namespace

std::int32_t format_number(char* buffer, std::uint32_t value, std::uint32_t base,
                           std::uint32_t negative, std::int32_t width, std::uint32_t left_adjust,
                           char pad, std::uint32_t upper_case) {
    std::int32_t count = 0;
    do {
        buffer[count++] = digit_character(value % base, upper_case);
        value /= base;
    } while (value != 0);
    if (negative != 0) buffer[count++] = '-';

    const std::int32_t natural_length = count;
    const std::int32_t length = natural_length < width ? width : natural_length;

    if (left_adjust != 0) {
        // Spaces whatever pad says: they stay behind the text, outside the reversal.
        for (std::int32_t i = natural_length; i < length; ++i)
            buffer[i] = ' ';
        reverse(buffer, 0, natural_length - 1);
    } else if (negative != 0 && pad == '0') {
        // Zeros replace the sign's place, and the sign moves to the far end, so that after the
        // reversal it stands in front of them.
        for (std::int32_t i = natural_length - 1; i <= length - 2; ++i)
            buffer[i] = '0';
        buffer[length - 1] = '-';
        reverse(buffer, 0, length - 1);
    } else {
        for (std::int32_t i = natural_length; i < length; ++i)
            buffer[i] = pad;
        reverse(buffer, 0, length - 1);
    }
    return length;
}
