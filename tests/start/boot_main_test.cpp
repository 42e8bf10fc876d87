// The boot sequence on the host: the very boot_main, console and decoder sources, with the
// platform double standing in for the UART, the caches and the jump. Each boot is judged by what
// leaves it: the console transcript, the cache operations and the hand-over.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/uart.h"
#include "lzma/probabilities.hpp"
#include "platform/cpu.h"
#include "platform/host/platform_double.hpp"
#include "platform/layout.hpp"
#include "start/boot.hpp"
#include "tests/support/streams.hpp"

namespace {

using platform_double::access_kind;
using platform_double::ending;

const std::string banner = "\n\r\n\rBrimvex kernel loader for MIPS based SoC\n\r"
                           "Built for the MT7621: unpacks the kernel and starts it\n\r";
const std::string halted = "\n\rSystem halted!\n\r";
const std::string done = "Decompressing kernel... done!\n\r";
const std::string properties_incorrect = "Incorrect LZMA stream properties!\n\r" + halted;
const std::string data_error = "Decompressing kernel... failed, data error!\n\r" + halted;

// A .lzma stream of data made by liblzma, its header's size set to size.
std::vector<std::uint8_t> make_stream(const std::vector<std::uint8_t>& data, std::uint64_t size) {
    std::vector<std::uint8_t> stream = encode_lzma_alone(data);
    EXPECT_FALSE(stream.empty());
    // The encoder leaves an all-ones size and an end marker, and only the size is replaced here. A
    // size larger than the data therefore gives a stream whose marker comes before the promised
    // end.
    set_unpacked_size(stream, size);
    return stream;
}

std::vector<std::uint8_t> sample_kernel(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    // The shifted term changes every 128 bytes, so the pattern does not simply repeat every 256:
    // byte 0 is 0, byte 128 is 0x80 ^ 1 = 0x81 and byte 256 is 2.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
    return data;
}

constexpr std::uintptr_t stack_pointer = 0x8257D670;

struct boot {
    std::vector<std::uint8_t> stream;
    // The 0xEE fill marks bytes the decoder has not written, which lets a test look just past the
    // kernel's end.
    std::vector<std::uint8_t> kernel = std::vector<std::uint8_t>(1 << 20, 0xEE);
    std::vector<probability> workspace = std::vector<probability>(3'200'000);
    platform_double::outcome outcome{};

    explicit boot(std::vector<std::uint8_t> carried) : stream(std::move(carried)) {}

    // Runs boot_main the way startup leaves it: the zeroed area cleared, the places set.
    void run(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
        platform_double::reset();
        host_layout::place({.stream = stream,
                            .workspace = workspace.data(),
                            .kernel_destination = base(),
                            .initial_stack_pointer = stack_pointer});
        outcome = platform_double::run_until_stop([&] { boot_main(a0, a1, a2, a3); });
    }

    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(kernel.data()); }
};

std::string starting_line(std::uintptr_t entry) {
    char text[64];
    // Only the low 32 bits are printed: a host address of 0x7F12345678A0 is expected as 345678a0.
    // The whole line takes 34 characters, which fits the buffer.
    std::snprintf(text, sizeof text, "Starting kernel at %08x...\n\r\n\r",
                  static_cast<std::uint32_t>(entry));
    return text;
}

// The cache operations that the boot made, as (op, line) pairs in order.
std::vector<std::pair<std::uint32_t, std::uintptr_t>> cache_operations() {
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> ops;
    for (const auto& a : platform_double::accesses())
        if (a.kind == access_kind::cache_line) ops.emplace_back(a.value, a.address);
    return ops;
}

// D then I on each line from first to last, ascending.
std::vector<std::pair<std::uint32_t, std::uintptr_t>> lines(std::uintptr_t first,
                                                            std::uintptr_t last) {
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> ops;
    for (std::uintptr_t line = first; line <= last; line += 32) {
        ops.emplace_back(Hit_Writeback_Inv_D, line);
        ops.emplace_back(Hit_Invalidate_I, line);
    }
    return ops;
}

// The lines over [start, start + length), none for a length of 0.
std::vector<std::pair<std::uint32_t, std::uintptr_t>> lines_over(std::uintptr_t start,
                                                                 std::uint32_t length) {
    if (length == 0) return {};
    return lines(start & ~std::uintptr_t{31}, (start + length - 1) & ~std::uintptr_t{31});
}

// Nothing reached the hardware but the UART's two registers, cache lines and the final stop: no
// sync, no barrier, no other device.
void expect_only_uart_and_cache_accesses() {
    for (const auto& a : platform_double::accesses()) {
        if (a.kind == access_kind::mmio_read)
            EXPECT_EQ(a.address, UART_BASE + UART_LSR);
        else if (a.kind == access_kind::mmio_write)
            EXPECT_EQ(a.address, UART_BASE + UART_THR);
        else
            EXPECT_TRUE(a.kind == access_kind::cache_line || a.kind == access_kind::spin ||
                        a.kind == access_kind::enter_kernel);
    }
}

enum class spoil { none, properties_225, body_halved };

struct boot_case {
    const char* name;
    std::size_t data_size;     // bytes of the sample kernel liblzma packs
    std::uint64_t header_size; // the size written into the header
    spoil damage;
    std::string console; // after the banner; for a hand-over, without the starting line
    ending how;
    // For a hand-over: the bytes the cache range covers (the header's size even when an end marker
    // came first). Without a hand-over no cache line is touched.
    std::uint32_t synced;
    // The first kernel byte that must be left as it was; none when a failing packet may have
    // written some.
    std::optional<std::size_t> untouched_from;
};

TEST(BootMain, EveryEndingOfTheBoot) {
    const boot_case cases[] = {
        {"whole kernel", 100'003, 100'003, spoil::none, done, ending::entered_kernel, 100'003,
         100'003},
        {"properties byte 225", 1000, 1000, spoil::properties_225, properties_incorrect,
         ending::spun, 0, 0},
        {"body cut in half", 50'000, 50'000, spoil::body_halved, data_error, ending::spun, 0, {}},
        // One byte more than the room below the link base: refused before any byte is written.
        {"size beyond the room", 1000, kernel_room + 1, spoil::none, data_error, ending::spun, 0,
         0},
        {"end marker before the size", 4000, 10'000, spoil::none, done, ending::entered_kernel,
         10'000, 4000},
        {"empty kernel", 0, 0, spoil::none, done, ending::entered_kernel, 0, 0},
    };
    for (const boot_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = sample_kernel(c.data_size);
        auto stream = make_stream(data, c.header_size);
        if (c.damage == spoil::properties_225) stream[0] = 225;
        if (c.damage == spoil::body_halved) stream.resize(stream.size() / 2);
        boot b(stream);
        b.run(0, 0xFFFFFFFF, 0x80001000, 0x8FFFFFFC);

        const bool entered = c.how == ending::entered_kernel;
        EXPECT_EQ(platform_double::transcript(),
                  banner + c.console + (entered ? starting_line(b.base()) : ""));
        ASSERT_EQ(b.outcome.how, c.how);
        expect_only_uart_and_cache_accesses();
        if (entered) {
            EXPECT_EQ(b.outcome.kernel,
                      (platform_double::kernel_entry{b.base(), stack_pointer, 0, 0xFFFFFFFF,
                                                     0x80001000, 0x8FFFFFFC}));
            EXPECT_TRUE(std::equal(data.begin(), data.end(), b.kernel.begin()));
            EXPECT_EQ(kernel_load_address, b.base());
            EXPECT_EQ(cache_operations(), lines_over(b.base(), c.synced));
        } else {
            EXPECT_EQ(platform_double::count(access_kind::cache_line), 0u);
        }
        if (c.untouched_from) {
            EXPECT_EQ(b.kernel[*c.untouched_from], 0xEE) << "nothing written past the kernel";
        }
    }
}

TEST(CacheSyncRange, LinesCovered) {
    struct row {
        std::uintptr_t start;
        std::uint32_t length;
        std::uintptr_t first, last; // 0, 0: no line at all
    };
    const row rows[] = {
        {0x80001000, 0, 0, 0},
        {0x80001000, 1, 0x80001000, 0x80001000},
        {0x80001000, 32, 0x80001000, 0x80001000},
        {0x80001000, 33, 0x80001000, 0x80001020},
        {0x80001010, 32, 0x80001000, 0x80001020},
        {0x8000101F, 2, 0x80001000, 0x80001020},
        {load_address, kernel_room, load_address, 0x81FFFFE0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        platform_double::reset();
        platform_double::run_until_stop([&] { cache_sync_range(r.start, r.length); });
        const auto expected = r.length == 0 ? decltype(lines(0, 0)){} : lines(r.first, r.last);
        EXPECT_EQ(cache_operations(), expected);
        EXPECT_EQ(platform_double::count(access_kind::cache_line),
                  platform_double::accesses().size())
            << "nothing but cache line operations";
    }
}

} // namespace
