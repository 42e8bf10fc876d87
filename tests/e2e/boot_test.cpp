// Whole boots on the emulated board: images made by mkloader exactly as a user makes them, entered
// as the firmware enters them, and judged from outside: the console transcript byte for byte
// (every line end LF CR), how the run ended, the registers at the hand-over and the board's
// account of copies, cache operations and stray accesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/process.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.h"
#include "tests/support/streams.hpp"

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

const std::string banner = "\n\r\n\rBrimvex kernel loader for MIPS based SoC\n\r"
                           "Built for the MT7621: unpacks the kernel and starts it\n\r";
const std::string done = "Decompressing kernel... done!\n\rStarting kernel at 80001000...\n\r\n\r";
const std::string data_error =
    "Decompressing kernel... failed, data error!\n\r\n\rSystem halted!\n\r";

// An image as mkloader leaves it, with the link map's symbols.
struct image {
    bytes elf;
    std::uint32_t size = 0; // of the raw image
    std::map<std::string, std::uint32_t> symbols;
    std::uint32_t kernel_size = 0;

    std::uint32_t symbol(const std::string& name) const {
        const auto it = symbols.find(name);
        EXPECT_NE(it, symbols.end()) << name;
        return it == symbols.end() ? 0 : it->second;
    }
};

fs::path scratch_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("e2e-boot-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Runs mkloader with args; the image must be made.
image make_image(const std::string& name, const std::vector<std::string>& args) {
    const fs::path out = scratch_dir() / name;
    std::vector<std::string> argv{MKLOADER_PROGRAM, "--quiet", "--out-dir", out};
    argv.insert(argv.end(), args.begin(), args.end());
    const host::process_result made = host::run_process(argv);
    EXPECT_TRUE(made.succeeded()) << made.err;
    image result;
    result.elf = read_file(out / "loader.elf");
    const bytes raw = read_file(out / "loader.bin");
    result.size = static_cast<std::uint32_t>(raw.size());
    result.symbols = host::read_elf_symbols(read_file(out / "loader.linked"), "loader.linked");
    const std::uint32_t stream = result.symbol("carried_stream_start") - LINK_BASE;
    if (stream + stream_header_size <= raw.size())
        result.kernel_size = static_cast<std::uint32_t>(stream_unpacked_size(&raw[stream]));
    return result;
}

image stream_image(const std::string& name, const bytes& stream, bool unchecked = false) {
    const fs::path path = scratch_dir() / (name + ".lzma");
    host::write_file(path, stream);
    std::vector<std::string> args{"--stream", path};
    if (unchecked) args.insert(args.begin(), "--unchecked");
    return make_image(name, args);
}

const image& demo_image() {
    static const image demo = make_image("demo", {"--kernel", DEMO_KERNEL});
    return demo;
}

bytes sample(std::size_t size) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return data;
}

// liblzma's .lzma stream of data with lc 1, lp 2, pb 2; the header's size set to size.
bytes encode(const bytes& data, std::uint64_t size) {
    bytes stream = encode_lzma_alone(data);
    EXPECT_FALSE(stream.empty());
    set_stream_unpacked_size(stream.data(), size);
    return stream;
}

// The board as every boot here uses it: reads of the carried stream's far side (the reserve at
// the link base, which only the copy writes) and writes past the kernel's bytes are violations,
// and start-up is checked at boot_main's entry in RAM that holds the board's pattern.
board::board_config config_for(const image& im) {
    board::board_config config;
    config.elf = im.elf;
    config.startup = board::startup_layout_of(im.symbols, "loader.linked");
    config.ram_mib = 64;
    config.max_seconds = 120;
    const std::uint32_t image_end = im.symbol("image_end");
    config.forbid_read.push_back({image_end, image_end + 0x80000});
    if (im.kernel_size <= 0x1FFF000)
        config.forbid_write.push_back({0x80001000 + im.kernel_size, 0x82000000});
    return config;
}

std::string violations(const board::board_result& r) {
    std::string text;
    for (const auto& v : r.violations) {
        char line[96];
        std::snprintf(line, sizeof line, "%s at %08x (pc %08x)\n", board::violation_name(v.kind),
                      v.address, v.pc);
        text += line;
    }
    return text;
}

std::string demo_line(const std::array<std::uint32_t, 4>& a, std::uint32_t sp) {
    char line[160];
    std::snprintf(line, sizeof line, DEMO_LINE_FORMAT, a[0], a[1], a[2], a[3], sp);
    return line;
}

// The demo kernel, entered as the firmware enters it, placed at the link base instead, and with
// a slow UART: the same transcript, and no violation.
TEST(Boot, DemoKernelBootsAndFindsItselfIntact) {
    const image& demo = demo_image();
    struct row {
        const char* name;
        std::optional<std::uint32_t> place_at;
        std::uint32_t uart_busy;
    };
    for (const row& w : {row{"at the load address", {}, 0}, row{"at the link base", 0x82000000, 0},
                         row{"busy UART", {}, 3}}) {
        SCOPED_TRACE(w.name);
        board::board_config config = config_for(demo);
        config.place_at = w.place_at;
        config.uart_busy = w.uart_busy;
        const board::board_result r = board::run_board(config);
        EXPECT_EQ(r.console, banner + done +
                                 demo_line(config.args, demo.symbol("initial_stack_pointer")) +
                                 "image intact\n\r");
        EXPECT_TRUE(r.kernel_entered);
        EXPECT_EQ(r.end, board::ending::halted);
        EXPECT_EQ(r.violation_count, 0u) << violations(r);
        EXPECT_EQ(r.exit_status(), 0);
        if (w.place_at) {
            // Already where it is linked: startup copies nothing, syncs nothing.
            EXPECT_EQ(r.cache_copy.writeback_inv_d.count + r.cache_copy.invalidate_i.count, 0u);
            EXPECT_TRUE(r.syncs.empty());
        }
    }
}

// The hand-over, for several sets of firmware words: a0-a3 bit for bit, sp 16 below the stack's
// top, Status with CU0 set and bits 0-4 clear and nothing else changed, the other CP0 registers
// written 0, and the 512 KiB after the loaded image copied into the reserve.
TEST(Boot, HandOverKeepsTheFirmwaresWords) {
    const image& demo = demo_image();
    const std::array<std::uint32_t, 4> word_sets[] = {
        {0, 0, 0, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x80001000, 0x82000000, 0xBE000C00, 0x8FFFFFFC},
    };
    const std::uint32_t statuses[] = {board::default_status, 0xFFFFFFFF, 0x00000000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        board::board_config config = config_for(demo);
        config.args = word_sets[i];
        config.status = statuses[i];
        config.stop_at_kernel = true;
        const std::uint32_t image_end = demo.symbol("image_end");
        config.dumps.push_back({image_end, 0x80000, ""});
        const board::board_result r = board::run_board(config);

        ASSERT_EQ(r.end, board::ending::kernel_entered) << r.console;
        EXPECT_EQ(r.exit_status(), 0);
        EXPECT_EQ(r.violation_count, 0u) << violations(r);
        EXPECT_EQ(r.at_handover.pc, 0x80001000u);
        EXPECT_EQ(r.at_handover.a, word_sets[i]);
        EXPECT_EQ(r.at_handover.sp, demo.symbol("stack_top") - 16);
        EXPECT_EQ(r.at_handover.status, (statuses[i] | 0x10000000) & ~0x1Fu);
        for (const board::cp0_value* zeroed :
             {&r.cp0.watch_lo, &r.cp0.watch_hi, &r.cp0.cause, &r.cp0.count, &r.cp0.compare}) {
            EXPECT_TRUE(zeroed->written);
            EXPECT_EQ(zeroed->value, 0u);
        }
        // What followed the image at the load address, untouched RAM, now sits after it at the
        // link base.
        const bytes& reserve = r.dumps.at(0);
        const std::uint32_t loaded_end = 0x1000 + demo.size; // physical
        bool copied = reserve.size() == 0x80000;
        for (std::uint32_t k = 0; copied && k < reserve.size(); ++k) {
            const std::uint32_t a = loaded_end + k;
            copied = reserve[k] ==
                     static_cast<std::uint8_t>(board::ram_pattern_word(a & ~3u) >> (8 * (a & 3)));
        }
        EXPECT_TRUE(copied);
        // The copy and its cache maintenance over [link base, zeroed area), then one sync, all
        // run at the load address.
        EXPECT_EQ(r.cache_copy.writeback_inv_d.count,
                  (demo.symbol("zeroed_area_start") - 0x82000000) / 32);
        EXPECT_EQ(r.cache_copy.invalidate_i.count, r.cache_copy.writeback_inv_d.count);
        ASSERT_EQ(r.syncs.size(), 1u);
        EXPECT_EQ(r.syncs[0].where, board::code_place::load);
    }
}

TEST(Boot, IncorrectPropertiesHalt) {
    bytes stream = encode(sample(5000), 5000);
    stream[0] = 225;
    const image im = stream_image("properties", stream, true);
    const board::board_result r = board::run_board(config_for(im));
    EXPECT_EQ(r.console, banner + "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r");
    EXPECT_EQ(r.end, board::ending::halted);
    EXPECT_FALSE(r.kernel_entered);
    EXPECT_EQ(r.exit_status(), 1);
    EXPECT_EQ(r.violation_count, 0u) << violations(r);
}

TEST(Boot, DataErrorsHaltWithoutTouchingTheKernelsLines) {
    bytes truncated = encode(sample(200'000), 200'000);
    truncated.resize(truncated.size() / 2);
    bytes oversize = encode(sample(5000), 0x1FFF001);
    for (const auto& [name, stream] :
         {std::pair{"truncated", truncated}, std::pair{"oversize", oversize}}) {
        SCOPED_TRACE(name);
        const image im = stream_image(name, stream, true);
        const board::board_result r = board::run_board(config_for(im));
        EXPECT_EQ(r.console, banner + data_error);
        EXPECT_EQ(r.end, board::ending::halted);
        EXPECT_FALSE(r.kernel_entered);
        EXPECT_EQ(r.cache_kernel.writeback_inv_d.count + r.cache_kernel.invalidate_i.count, 0u);
        EXPECT_EQ(r.violation_count, 0u) << violations(r);
    }
}

// An end marker before kernel_size bytes still leaves the whole size synced; a size of 0 syncs
// nothing and still jumps. mkloader refuses such sizes, so the images are carried unchecked.
TEST(Boot, CacheRangeIsTheHeadersSize) {
    struct row {
        const char* name;
        bytes data;
        std::uint32_t size;
    };
    const row rows[] = {
        {"early-end", sample(3000), 10'000}, {"empty", {}, 0}, {"one-line", sample(32), 32}};
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        const image im = stream_image(w.name, encode(w.data, w.size), true);
        board::board_config config = config_for(im);
        config.stop_at_kernel = true;
        const board::board_result r = board::run_board(config);
        EXPECT_EQ(r.console, banner + done);
        EXPECT_EQ(r.end, board::ending::kernel_entered);
        EXPECT_EQ(r.violation_count, 0u) << violations(r);
        const std::uint64_t lines =
            w.size == 0 ? 0 : ((0x80001000 + w.size - 1) / 32 - 0x80001000 / 32 + 1);
        EXPECT_EQ(r.cache_kernel.writeback_inv_d.count, lines);
        EXPECT_EQ(r.cache_kernel.invalidate_i.count, lines);
        if (lines != 0) {
            EXPECT_EQ(r.cache_kernel.writeback_inv_d.first_line, 0x80001000u);
            EXPECT_EQ(r.cache_kernel.writeback_inv_d.last_line, (0x80001000 + w.size - 1) & ~31u);
        }
    }
}

// A real MIPS Linux kernel, carried, unpacked on the board and compared byte for byte.
TEST(Boot, RealKernelUnpacksByteForByte) {
    const std::string path = test_kernel_path();
    ASSERT_FALSE(path.empty()) << "scripts/fetch-test-kernel gave no kernel";
    const bytes kernel = read_file(path);

    const image im = make_image("real-kernel", {"--kernel", path});
    board::board_config config = config_for(im);
    config.stop_at_kernel = true;
    config.count_insns = true;
    config.dumps.push_back({0x80001000, static_cast<std::uint32_t>(kernel.size()), ""});
    const board::board_result r = board::run_board(config);
    EXPECT_EQ(r.console, banner + done);
    ASSERT_EQ(r.end, board::ending::kernel_entered);
    EXPECT_EQ(r.violation_count, 0u) << violations(r);
    EXPECT_TRUE(r.dumps.at(0) == kernel) << "the unpacked kernel differs from the original";
    ASSERT_TRUE(r.instructions.has_value());
    std::printf("real kernel: %zu bytes carried in a %u-byte image; %llu instructions to the "
                "hand-over, %.1f s on the board\n",
                kernel.size(), im.size, static_cast<unsigned long long>(*r.instructions),
                r.seconds);
    RecordProperty("instructions", std::to_string(*r.instructions));
}

} // namespace
