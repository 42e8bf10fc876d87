// lp_Print, the format engine, and console_printf, its printf-style entry used by boot_main.
// Literal text goes out straight from the format; each conversion is built in format_buffer, in
// lp_Print's own frame, and written from there. Nothing is ever built anywhere else.
#include "console/console.hpp"

#include "console/format_number.hpp"
#include "platform/hw.hpp"
#include "platform/layout.hpp"

namespace {

// The longest literal run, and the longest conversion: the size of format_buffer.
constexpr std::int32_t format_limit = 256;

[[noreturn]] void fatal_stop() {
    console_write(0, "fatal error in lp_Print!", 24);
    spin_forever();
}

bool is_digit(char character) {
    return character >= '0' && character <= '9';
}

// The length of text up to stop or its NUL. Counting ends one past the limit: any longer text is
// just as fatal.
std::int32_t bounded_length(const char* text, char stop) {
    std::int32_t length = 0;
    while (length <= format_limit && text[length] != '\0' && text[length] != stop)
        ++length;
    return length;
}

// 0 for the characters that name no numeric conversion.
std::uint32_t numeric_base(char conversion) {
    switch (conversion) {
    case 'b':
        return 2;
    case 'o':
    case 'O':
        return 8;
    case 'd':
    case 'D':
    case 'u':
    case 'U':
        return 10;
    case 'x':
    case 'X':
        return 16;
    default:
        return 0;
    }
}

// Text of text_length characters, filled with spaces to length (at least text_length), into
// buffer: the spaces in front of the text, or behind it when left-adjusted.
void fill_text(char* buffer, const char* text, std::int32_t text_length, std::int32_t length,
               bool left_adjust) {
    const std::int32_t spaces = length - text_length;
    std::int32_t place = 0;
    if (!left_adjust) {
        while (place < spaces)
            buffer[place++] = ' ';
    }
    for (std::int32_t i = 0; i < text_length; ++i)
        buffer[place++] = text[i];
    while (place < length)
        buffer[place++] = ' ';
}

} // namespace

void lp_Print(const char* format, std::va_list arguments) {
    char format_buffer[format_limit];
    const char* run = format;
    for (;;) {
        const std::int32_t run_length = bounded_length(run, '%');
        if (run_length > format_limit) fatal_stop();
        console_write(0, run, run_length);
        const char* cursor = run + run_length;
        if (*cursor == '\0') {
            console_write(0, empty_string, 1);
            return;
        }

        // Length mark, flags, width and precision, each at most once and in this order: anything
        // out of order is taken as the conversion character.
        ++cursor;
        bool left_adjust = false;
        char pad = ' ';
        std::int32_t width = 0;
        if (*cursor == 'l') ++cursor;
        if (*cursor == '-') {
            left_adjust = true;
            ++cursor;
        }
        if (*cursor == '0') {
            pad = '0';
            ++cursor;
        }
        // Held at one past the limit once over it: as fatal as any larger width, and it cannot
        // overflow however many digits follow.
        while (is_digit(*cursor)) {
            width = width * 10 + (*cursor++ - '0');
            if (width > format_limit) width = format_limit + 1;
        }
        // Precision: every value is one word, so it means nothing.
        if (*cursor == '.') {
            ++cursor;
            while (is_digit(*cursor))
                ++cursor;
        }
        const char conversion = *cursor;

        std::int32_t count;
        if (const std::uint32_t base = numeric_base(conversion); base != 0) {
            if (width > format_limit) fatal_stop();
            std::uint32_t value = va_arg(arguments, std::uint32_t);
            std::uint32_t negative = 0;
            if ((conversion == 'd' || conversion == 'D') && static_cast<std::int32_t>(value) < 0) {
                negative = 1;
                value = 0u - value;
            }
            count = format_number(format_buffer, value, base, negative, width, left_adjust, pad,
                                  conversion == 'X');
        } else if (conversion == 'c' || conversion == 's') {
            char character;
            const char* text = &character;
            std::int32_t text_length = 1;
            if (conversion == 'c') {
                character = static_cast<char>(va_arg(arguments, std::uint32_t));
            } else {
                text = va_arg(arguments, const char*);
                text_length = bounded_length(text, '\0');
            }
            count = width > text_length ? width : text_length;
            if (count > format_limit) fatal_stop();
            fill_text(format_buffer, text, text_length, count, left_adjust);
        } else {
            // Any other character is written as itself, so a mistyped conversion shows on the
            // console. A "%" at the format's end writes nothing; the next run ends at its NUL.
            if (conversion != '\0') console_write(0, cursor, 1);
            run = conversion == '\0' ? cursor : cursor + 1;
            continue;
        }
        console_write(0, format_buffer, count);
        run = cursor + 1;
    }
}

void console_printf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    lp_Print(format, arguments);
    va_end(arguments);
}
