// uart_put_char and console_write, judged by the UART accesses the platform double records.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/uart.h"
#include "platform/host/platform_double.hpp"

namespace {

namespace pd = platform_double;
using pd::access_kind;

const pd::access lsr_empty{access_kind::mmio_read, UART_BASE + UART_LSR, 0x60};
const pd::access lsr_busy{access_kind::mmio_read, UART_BASE + UART_LSR, 0x20};

// What a correct writer does on a UART that is busy for busy_at_start reads, and for
// busy_after_store reads after each store: wait for bit 6, store, wait for bit 6 again.
std::vector<pd::access> expected_accesses(const std::string& line, unsigned busy_at_start = 0,
                                          unsigned busy_after_store = 0) {
    std::vector<pd::access> log(busy_at_start, lsr_busy);
    for (unsigned char byte : line) {
        log.push_back(lsr_empty);
        log.push_back({access_kind::mmio_write, UART_BASE + UART_THR, byte});
        log.insert(log.end(), busy_after_store, lsr_busy);
        log.push_back(lsr_empty);
    }
    return log;
}

struct run_case {
    std::string bytes;
    std::int32_t count;
    std::string line;
};

const run_case run_cases[] = {
    {std::string(1, '\0'), 1, ""},
    {"x", 1, "x"},
    {"\n", 1, "\n\r"},
    {std::string(2, '\0'), 2, std::string(2, '\0')},
    {std::string("a\0b", 3), 3, std::string("a\0b", 3)},
    {"ab\ncd\n", 6, "ab\n\rcd\n\r"},
    {"\r\n", 2, "\r\n\r"},
    {"abc", 2, "ab"},
    {"abc", 0, ""},
    {"abc", -1, ""},
    {"abc", INT32_MIN, ""},
    {"\x80\xFF", 2, "\x80\xFF"},
};

// With an always-empty UART every byte costs one status read, its store and one more read; runs
// that send nothing touch no register at all.
TEST(ConsoleWrite, RunsOnAnIdleUart) {
    for (const run_case& c : run_cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " count " + std::to_string(c.count));
        pd::reset();
        console_write(0, c.bytes.data(), c.count);
        EXPECT_EQ(pd::transcript(), c.line);
        EXPECT_EQ(pd::accesses(), expected_accesses(c.line));
    }
}

TEST(ConsoleWrite, IgnoresTheArgumentWord) {
    for (std::uint32_t argument : {0u, 1u, 0x8000'0000u, 0xFFFF'FFFFu}) {
        SCOPED_TRACE(argument);
        pd::reset();
        console_write(argument, "a\nb", 3);
        EXPECT_EQ(pd::accesses(), expected_accesses("a\n\rb"));
    }
}

// No store goes out before bit 6 reads set, and no call returns before it reads set again after
// its store: on a busy UART the last status read of a call is the first one that reports empty.
TEST(UartPutChar, WaitsForAnEmptyTransmitterBeforeAndAfterItsStore) {
    const struct {
        unsigned at_start, after_store;
    } slow_uarts[] = {{1, 0}, {0, 1}, {2, 3}, {40, 200}};
    for (const auto& uart : slow_uarts) {
        SCOPED_TRACE(std::to_string(uart.at_start) + "/" + std::to_string(uart.after_store));
        pd::reset();
        pd::make_transmitter_busy(uart.at_start);
        pd::set_busy_reads_after_store(uart.after_store);
        console_write(0, "a\n", 2);
        EXPECT_EQ(pd::accesses(), expected_accesses("a\n\r", uart.at_start, uart.after_store));
    }
}

// A single character is one store of the whole word, untranslated: line ends are console_write's.
TEST(UartPutChar, StoresTheCharacterOnce) {
    pd::reset();
    uart_put_char('\n');
    EXPECT_EQ(pd::accesses(), expected_accesses("\n"));
}

} // namespace
