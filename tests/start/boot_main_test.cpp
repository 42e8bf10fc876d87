// The boot sequence on the host: the very boot_main, console and decoder sources, with the
// platform double standing in for the UART, the caches and the jump. Each boot is judged by what
// leaves it: the console transcript, the cache operations and the hand-over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzma/probabilities.hpp"
#include "platform/hw.hpp"
#include "start/boot.hpp"
#include "platform/layout.hpp"
#include "platform/host/platform_double.hpp"
#include "tests/support/streams.hpp"

namespace {

using platform_double::access_kind;
using platform_double::ending;

const std::string banner = "\n\r\n\rBrimvex kernel loader for MIPS based SoC\n\r"
                           "Built for the MT7621: unpacks the kernel and starts it\n\r";
const std::string halted = "\n\rSystem halted!\n\r";

// A .lzma stream of data made by liblzma, its header's size set to size.
std::vector<std::uint8_t> make_stream(const std::vector<std::uint8_t>& data, std::uint64_t size) {
    std::vector<std::uint8_t> stream = encode_lzma_alone(data);
    EXPECT_FALSE(stream.empty());
    set_unpacked_size(stream, size);
    return stream;
}

std::vector<std::uint8_t> sample_kernel(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
    return data;
}

struct boot {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> kernel = std::vector<std::uint8_t>(1 << 20, 0xEE);
    std::vector<probability> workspace = std::vector<probability>(3'200'000);
    platform_double::outcome outcome{};

    explicit boot(std::vector<std::uint8_t> carried) : stream(std::move(carried)) {}

    // Runs boot_main the way startup leaves it: the zeroed area cleared, the places set.
    void run(std::uint32_t a0 = 0x11, std::uint32_t a1 = 0x22, std::uint32_t a2 = 0x33,
             std::uint32_t a3 = 0x44) {
        platform_double::reset();
        host_layout::clear_zeroed_area();
        host_layout::carried_stream_start = stream.data();
        host_layout::carried_stream_end = stream.data() + stream.size();
        host_layout::probability_workspace = workspace.data();
        host_layout::initial_stack_pointer = 0x8257D670;
        host_layout::kernel_destination = reinterpret_cast<std::uintptr_t>(kernel.data());
        outcome = platform_double::run_until_stop([&] { boot_main(a0, a1, a2, a3); });
    }

    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(kernel.data()); }
};

std::string starting_line(std::uintptr_t entry) {
    char text[64];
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

TEST(BootMain, SuccessfulBootHandsTheKernelOver) {
    const auto data = sample_kernel(100'003);
    boot b(make_stream(data, data.size()));
    b.run(0, 0xFFFFFFFF, 0x80001000, 0x8FFFFFFC);

    EXPECT_EQ(platform_double::transcript(),
              banner + "Decompressing kernel... done!\n\r" + starting_line(b.base()));
    ASSERT_EQ(b.outcome.how, ending::entered_kernel);
    EXPECT_EQ(b.outcome.kernel, (platform_double::kernel_entry{b.base(), 0x8257D670, 0, 0xFFFFFFFF,
                                                               0x80001000, 0x8FFFFFFC}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), b.kernel.begin()));
    EXPECT_EQ(b.kernel[data.size()], 0xEE) << "nothing written past kernel_size";
    const std::uintptr_t first = b.base() & ~std::uintptr_t{31};
    EXPECT_EQ(cache_operations(), lines(first, (b.base() + data.size() - 1) & ~std::uintptr_t{31}));
    EXPECT_EQ(platform_double::count(access_kind::sync), 0u);
    EXPECT_EQ(kernel_load_address, b.base());
}

TEST(BootMain, IncorrectPropertiesHaltAfterTheBanner) {
    auto stream = make_stream(sample_kernel(1000), 1000);
    stream[0] = 225;
    boot b(stream);
    b.run();
    EXPECT_EQ(platform_double::transcript(),
              banner + "Incorrect LZMA stream properties!\n\r" + halted);
    EXPECT_EQ(b.outcome.how, ending::spun);
    EXPECT_EQ(platform_double::count(access_kind::cache_line), 0u);
}

TEST(BootMain, DataErrorHaltsWithoutTouchingTheCaches) {
    auto stream = make_stream(sample_kernel(50'000), 50'000);
    stream.resize(stream.size() / 2);
    boot b(stream);
    b.run();
    EXPECT_EQ(platform_double::transcript(),
              banner + "Decompressing kernel... failed, data error!\n\r" + halted);
    EXPECT_EQ(b.outcome.how, ending::spun);
    EXPECT_EQ(platform_double::count(access_kind::cache_line), 0u);
}

TEST(BootMain, OversizeHeaderIsADataError) {
    boot b(make_stream(sample_kernel(1000), 0x1FFF001));
    b.run();
    EXPECT_EQ(platform_double::transcript(),
              banner + "Decompressing kernel... failed, data error!\n\r" + halted);
    EXPECT_EQ(b.kernel[0], 0xEE) << "nothing written";
}

// An end marker before kernel_size bytes: the range still covers the header's size.
TEST(BootMain, EarlyEndMarkerStillSyncsTheWholeSize) {
    const auto data = sample_kernel(4000);
    boot b(make_stream(data, 10'000));
    b.run();
    EXPECT_EQ(platform_double::transcript(),
              banner + "Decompressing kernel... done!\n\r" + starting_line(b.base()));
    EXPECT_EQ(cache_operations(),
              lines(b.base() & ~std::uintptr_t{31}, (b.base() + 10'000 - 1) & ~std::uintptr_t{31}));
    EXPECT_EQ(b.kernel[4000], 0xEE);
}

TEST(BootMain, EmptyKernelTouchesNoLine) {
    boot b(make_stream({}, 0));
    b.run();
    EXPECT_EQ(platform_double::transcript(),
              banner + "Decompressing kernel... done!\n\r" + starting_line(b.base()));
    EXPECT_EQ(b.outcome.how, ending::entered_kernel);
    EXPECT_EQ(platform_double::count(access_kind::cache_line), 0u);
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
        {0x80001000, 0x1FFF000, 0x80001000, 0x81FFFFE0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.length);
        platform_double::reset();
        platform_double::run_until_stop([&] { cache_sync_range(r.start, r.length); });
        const auto expected = r.length == 0 ? decltype(lines(0, 0)){} : lines(r.first, r.last);
        EXPECT_EQ(cache_operations(), expected);
        EXPECT_EQ(platform_double::count(access_kind::sync), 0u);
    }
}

} // namespace
