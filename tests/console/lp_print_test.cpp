// lp_Print through console_printf: what reaches the line, how it is cut into console_write calls,
// the 256-character limit with its fatal stop, and widths too large for any word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/uart.h"
#include "platform/host/platform_double.hpp"
#include "platform/layout.hpp"

namespace {

namespace pd = platform_double;

struct write_call {
    std::uint32_t argument;
    const char* characters;
    std::int32_t count;
};

std::vector<write_call> write_calls;

} // namespace

// The link wraps every reference to console_write (see CMakeLists.txt).
extern "C" void __real_console_write(std::uint32_t argument, const char* characters,
                                     std::int32_t count);
extern "C" void __wrap_console_write(std::uint32_t argument, const char* characters,
                                     std::int32_t count) {
    write_calls.push_back({argument, characters, count});
    __real_console_write(argument, characters, count);
}

namespace {

const std::string fatal_text = "fatal error in lp_Print!";

// The one value a row passes, if any: a number or, for %s, a text.
struct value {
    enum { none, word, text } kind = none;
    std::uint32_t number = 0;
    const char* characters = nullptr;
};
value word(std::uint32_t number) {
    return {value::word, number, nullptr};
}
value text(const char* characters) {
    return {value::text, 0, characters};
}

pd::outcome print(const char* format, const value& v) {
    pd::reset();
    write_calls.clear();
    return pd::run_until_stop([&] {
        switch (v.kind) {
        case value::none:
            console_printf(format);
            break;
        case value::word:
            console_printf(format, v.number);
            break;
        case value::text:
            console_printf(format, v.characters);
            break;
        }
    });
}

std::vector<std::int32_t> call_counts() {
    std::vector<std::int32_t> counts;
    for (const write_call& call : write_calls)
        counts.push_back(call.count);
    return counts;
}

struct format_case {
    const char* format;
    value argument;
    std::string line;                      // the bytes on the line, line ends as LF CR
    std::vector<std::int32_t> counts = {}; // the console_write counts, when the row names them
};

const std::string spaces_255(255, ' ');

const format_case format_cases[] = {
    {"Starting kernel at %08x...\n\n",
     word(0x8000'1000),
     "Starting kernel at 80001000...\n\r\n\r",
     {19, 8, 5, 1}},
    {"", {}, "", {0, 1}},
    {"100%", {}, "100"},
    {"a%%b", {}, "a%b"},
    {"%%%d", word(9), "%9"},
    {"%d", word(0u - 42), "-42"},
    {"%d", word(0x8000'0000), "-2147483648"},
    {"%D", word(0u - 7), "-7"},
    {"%u", word(0xFFFF'FFFF), "4294967295"},
    {"%U", word(0xFFFF'FFFF), "4294967295"},
    {"%5d", word(0u - 42), "  -42"},
    {"%-5d", word(0u - 42), "-42  "},
    {"%05d", word(0u - 42), "-0042"},
    {"%-05d", word(0u - 42), "-42  "},
    {"%x", word(0xABC), "abc"},
    {"%X", word(0xABC), "ABC"},
    {"%08X", word(0xABC), "00000ABC"},
    {"%lx", word(0x1F), "1f"},
    {"%l08x", word(0x1F), "0000001f"},
    {"%o", word(8), "10"},
    {"%O", word(8), "10"},
    {"%b", word(5), "101"},
    {"%10b", word(5), "       101"},
    {"%c", word(0x41), "A"},
    {"%c", word(0x141), "A"},
    {"%3c", word(0x41), "  A"},
    {"%-3c", word(0x41), "A  "},
    {"%0c", word(0x41), "A"},
    {"%03c", word(0x41), "  A"},
    {"%c", word(0), ""},
    {"%3c", word(0), std::string("  \0", 3)},
    {"%s", text("abc"), "abc"},
    {"%8s", text("abc"), "     abc"},
    {"%-8s", text("abc"), "abc     "},
    {"%2s", text("abcdef"), "abcdef"},
    {"%-2s", text("abcdef"), "abcdef"},
    {"%05s", text("ab"), "   ab"},
    {"%s", text(""), ""},
    {"%3s", text(""), "   "},
    {"%q", {}, "q"},
    {"%-5q", {}, "q"},
    {"%300q", {}, "q"},
    {"%B", {}, "B"},
    {"%C", {}, "C"},
    {"%S", {}, "S"},
    {"%q%d", word(7), "q7"},
    {"%lld", {}, "ld"},
    {"%-lx", {}, "lx"},
    {"%08lx", {}, "lx"},
    {"%0-5d", {}, "-5d"},
    {"%..x", {}, ".x"},
    {"%l-5d", word(3), "3    "},
    {"%.3d", word(12), "12"},
    {"%5.2x", word(0x1F), "   1f"},
    {"%.x", word(0x2A), "2a"},
    {"%5.x", word(0x2A), "   2a"},
    {"ab%", {}, "ab", {2, 0, 1}},
    {"ab%l", {}, "ab"},
    {"ab%-", {}, "ab"},
    {"ab%08", {}, "ab"},
    {"ab%.", {}, "ab"},
    // A precision of any length is skipped, whatever the conversion: it neither pads nor cuts.
    {"%.12d", word(42), "42"},
    {"%.12D", word(0u - 42), "-42"},
    {"%8.12d", word(0u - 42), "     -42"},
    {"%08.12d", word(0u - 42), "-0000042"},
    {"%.10u", word(7), "7"},
    {"%.10U", word(7), "7"},
    {"%-08.3x", word(0x1F), "1f      "},
    {"%.16x", word(0xABC), "abc"},
    {"%10.16X", word(0xABC), "       ABC"},
    {"%.32b", word(5), "101"},
    {"%012.32b", word(5), "000000000101"},
    {"%.11o", word(8), "10"},
    {"%-6.11O", word(8), "10    "},
    {"%.10c", word(0x41), "A"},
    {"%3.10c", word(0x41), "  A"},
    {"%-3.10c", word(0x41), "A  "},
    {"%5.10s", text("abc"), "  abc"},
    {"%-5.10s", text("abc"), "abc  "},
    {"%.2s", text("abcdef"), "abcdef"},
    {"%.300s", text("abc"), "abc"},
    {"%l.12x", word(0x1F), "1f"},
    {"%.12.3d", {}, ".3d"},
    {"%.12%", {}, "%"},
    {"%.99q", {}, "q"},
    // A text is written as it is: its spaces, tabs and conversions are only characters.
    {"%s", text("a b"), "a b"},
    {"%-6s", text("a b"), "a b   "},
    {"%s", text("100%"), "100%"},
    {"%s", text("%d%s%"), "%d%s%"},
    {"%s", text("a\tb"), "a\tb"},
    {"%6s", text("a\tb"), "   a\tb"},
    {"[%s]", text(""), "[]"},
    {"[%-3s]", text(""), "[   ]"},
    // The ends of the signed and unsigned ranges.
    {"%d", word(0xFFFF'FFFF), "-1"},
    {"%D", word(0xFFFF'FFFF), "-1"},
    {"%05d", word(0xFFFF'FFFF), "-0001"},
    {"%-4D", word(0xFFFF'FFFF), "-1  "},
    {"%D", word(0x8000'0000), "-2147483648"},
    {"%012d", word(0x8000'0000), "-02147483648"},
    {"%d", word(0x7FFF'FFFF), "2147483647"},
    {"%D", word(0x7FFF'FFFF), "2147483647"},
    {"%d", word(0), "0"},
    {"%u", word(0x8000'0000), "2147483648"},
    {"%U", word(0), "0"},
    {"%x", word(0xFFFF'FFFF), "ffffffff"},
    {"%X", word(0xFFFF'FFFF), "FFFFFFFF"},
    {"%o", word(0xFFFF'FFFF), "37777777777"},
    {"%b", word(0xFFFF'FFFF), std::string(32, '1')},
    {"%256d", word(1), spaces_255 + "1", {0, 256, 0, 1}},
    {"%256c", word('A'), spaces_255 + "A"},
    {"%256s", text("A"), spaces_255 + "A"},
};

TEST(LpPrint, TableOfFormats) {
    for (const format_case& c : format_cases) {
        SCOPED_TRACE(testing::PrintToString(c.format));
        ASSERT_EQ(print(c.format, c.argument).how, pd::ending::returned);
        EXPECT_EQ(pd::transcript(), c.line);
        if (!c.counts.empty()) {
            EXPECT_EQ(call_counts(), c.counts);
        }
        for (const write_call& call : write_calls)
            EXPECT_EQ(call.argument, 0u);
        // Every format ends with the one-character run of the text block's empty string.
        ASSERT_FALSE(write_calls.empty());
        EXPECT_EQ(write_calls.back().characters, empty_string);
        EXPECT_EQ(write_calls.back().count, 1);
    }
}

// The fatal stop: the fatal text in one call with argument word 0, nothing after it, and the spin
// reached only once the text has left the UART.
void expect_fatal_stop_after(const pd::outcome& end, const std::string& before) {
    EXPECT_EQ(end.how, pd::ending::spun);
    EXPECT_EQ(pd::transcript(), before + fatal_text);
    ASSERT_FALSE(write_calls.empty());
    EXPECT_EQ(write_calls.back().argument, 0u);
    EXPECT_EQ(write_calls.back().count, 24);
    EXPECT_EQ(std::string(write_calls.back().characters, 24), fatal_text);
    const auto& log = pd::accesses();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back().kind, pd::access_kind::spin);
    EXPECT_EQ(log[log.size() - 2],
              (pd::access{pd::access_kind::mmio_read, UART_BASE + UART_LSR, 0x60}));
}

struct limit_case {
    std::string format;
    value argument;
    std::string line; // all of it when written whole; what precedes the fatal text otherwise
    bool fatal;
};

std::vector<limit_case> limit_cases() {
    static const std::string text_256(256, 't'), text_257(257, 't');
    const std::string run_256(256, 'r'), run_257(257, 'r');
    std::vector<limit_case> cases = {
        {run_256, {}, run_256, false},
        {run_257, {}, "", true},
        {"ab%d" + run_257, word(5), "ab5", true},
        {run_256 + "%d" + run_256, word(5), run_256 + "5" + run_256, false},
        {"ab%s", text(text_256.c_str()), "ab" + text_256, false},
        {"ab%s", text(text_257.c_str()), "ab", true},
        {"ab%-256s", text(text_256.c_str()), "ab" + text_256, false},
        {"ab%256c", word('A'), "ab" + spaces_255 + "A", false},
        {"ab%-256c", word('A'), "abA" + spaces_255, false},
        {"ab%257c", word('A'), "ab", true},
        {"ab%257s", text("A"), "ab", true},
    };
    for (const char conversion : std::string("bdDuUoOxX")) {
        const std::string c(1, conversion);
        cases.push_back({"ab%256" + c, word(1), "ab" + spaces_255 + "1", false});
        cases.push_back({"ab%-256" + c, word(1), "ab1" + spaces_255, false});
        cases.push_back({"ab%0256" + c, word(1), "ab" + std::string(255, '0') + "1", false});
        cases.push_back({"ab%257" + c, word(1), "ab", true});
    }
    return cases;
}

// 256 characters go out whole, from the format or from format_buffer; at 257 nothing of the run
// or conversion goes out, only what came before it and then the fatal text.
TEST(LpPrint, LimitOf256Characters) {
    for (const limit_case& c : limit_cases()) {
        SCOPED_TRACE(c.format.substr(0, 12) + "... (" + std::to_string(c.format.size()) + ")");
        const pd::outcome end = print(c.format.c_str(), c.argument);
        if (c.fatal) {
            expect_fatal_stop_after(end, c.line);
        } else {
            EXPECT_EQ(end.how, pd::ending::returned);
            EXPECT_EQ(pd::transcript(), c.line);
        }
    }
}

// Widths past 32 bits, or ones that would wrap to a small or a negative number, are all over the
// limit: the fatal stop, with no byte built outside format_buffer (the sanitizers watch it). An
// unknown conversion ignores its width, however large.
TEST(LpPrint, WidthTooLargeForAWordIsFatal) {
    const struct {
        const char* format;
        value argument;
    } cases[] = {
        {"ok %99999999999d", word(1)},
        {"ok %4294967297d", word(1)}, // 2^32 + 1
        {"ok %4294967552x", word(1)}, // 2^32 + 256
        {"ok %2147483648u", word(1)}, // 2^31
        {"ok %-000000000000000000000000000000000000000099999999999999999999999999999b", word(1)},
        {"ok %4294967297c", word('A')},
        {"ok %-2147483649c", word('A')},
        {"ok %4294967298s", text("A")},
        {"ok %2147483648s", text("A")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        expect_fatal_stop_after(print(c.format, c.argument), "ok ");
    }
    ASSERT_EQ(print("%99999999999q|", {}).how, pd::ending::returned);
    EXPECT_EQ(pd::transcript(), "q|");
}

// A conversion character that names no conversion takes no value: the ones after it take the
// values in order.
TEST(LpPrint, ConversionsAfterAnUnknownOneTakeTheValuesInOrder) {
    pd::reset();
    const pd::outcome end = pd::run_until_stop(
        [] { console_printf("%q%d|%-5q%x|%300q%s|%%%c|%lld%u", 7u, 0x1Fu, "ab", 0x41u, 9u); });
    EXPECT_EQ(end.how, pd::ending::returned);
    EXPECT_EQ(pd::transcript(), "q7|q1f|qab|%A|ld9");
}

} // namespace
