// format_number against the table of cases that pins its three layouts down.
#include <gtest/gtest.h>

#include <string>

#include "console/format_number.hpp"

namespace {

struct Case {
    // Taken as an unsigned magnitude: 0xFFFFFFFF in base 10 gives 4294967295, and the sign comes
    // from negative alone.
    std::uint32_t value;
    std::uint32_t base;
    // Puts a minus before the digits whatever the value, so 0 gives "-0" and 0x80000000 gives
    // "-2147483648".
    bool negative;
    // A minimum that counts the sign and never cuts digits: -42 at width 2 still gives "-42", and
    // -3 acts as no width.
    std::int32_t width;
    bool left;
    // Zeros go between sign and digits ("-0042"), other characters before the sign ("##-7"); with
    // left set, the fill is spaces even when this is '0'.
    char pad;
    bool upper;
    std::string expected;
};

const Case cases[] = {
    {0, 10, false, 0, false, ' ', false, "0"},
    {9, 10, false, 0, false, ' ', false, "9"},
    {0x80001000, 16, false, 8, false, '0', false, "80001000"},
    {171, 16, false, 0, false, ' ', false, "ab"},
    {171, 16, false, 0, false, ' ', true, "AB"},
    {255, 16, false, 1, false, ' ', true, "FF"},
    {0xFFFFFFFF, 16, false, 0, false, ' ', false, "ffffffff"},
    {0xFFFFFFFF, 10, false, 0, false, ' ', false, "4294967295"},
    {0xFFFFFFFF, 2, true, 0, false, ' ', false, "-" + std::string(32, '1')},
    {511, 8, false, 0, false, ' ', false, "777"},
    {5, 2, false, 8, false, '0', false, "00000101"},
    {42, 10, false, 5, false, ' ', false, "   42"},
    {42, 10, false, 5, false, '0', false, "00042"},
    {42, 10, false, 5, true, '0', false, "42   "},
    {42, 10, true, 5, false, ' ', false, "  -42"},
    {42, 10, true, 5, false, '0', false, "-0042"},
    {42, 10, true, 4, false, '0', false, "-042"},
    {42, 10, true, 3, false, '0', false, "-42"},
    {42, 10, true, 2, false, '0', false, "-42"},
    {42, 10, true, 5, true, '0', false, "-42  "},
    {0x80000000, 10, true, 0, false, ' ', false, "-2147483648"},
    {7, 8, false, -3, false, ' ', false, "7"},
    {7, 8, true, 4, false, '#', false, "##-7"},
    {0, 10, true, 0, false, ' ', false, "-0"},
    {42, 10, false, 256, false, ' ', false, std::string(254, ' ') + "42"},
};

TEST(FormatNumber, TableOfCases) {
    for (const Case& c : cases) {
        // The longest row yields 256 characters, so 300 bytes hold every expected result.
        char buffer[300];
        const std::int32_t length =
            format_number(buffer, c.value, c.base, c.negative, c.width, c.left, c.pad, c.upper);
        SCOPED_TRACE(c.expected);
        // Stops the test on a wrong length, because the next line uses it to decide how many bytes
        // to read.
        ASSERT_EQ(length, static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(buffer, length), c.expected);
    }
}

// The formatter writes exactly its result: a guard pattern right behind it survives, and no NUL
// terminator appears.
TEST(FormatNumber, TouchesNothingPastItsLength) {
    for (const Case& c : cases) {
        char buffer[300];
        for (char& byte : buffer)
            byte = '\x5A';
        const std::int32_t length =
            format_number(buffer, c.value, c.base, c.negative, c.width, c.left, c.pad, c.upper);
        SCOPED_TRACE(c.expected);
        // For "42" this checks bytes 2 to 299.
        for (std::size_t i = length; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '\x5A') << i;
    }
}

} // namespace
