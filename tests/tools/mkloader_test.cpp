// mkloader from the outside: the images it makes and, above all, what it refuses. Every refusal is
// one line on stderr, a non-zero exit and no output file left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/process.hpp"
#include "lzma/stream.hpp"
#include "tests/support/streams.hpp"
#include "tests/tools/elf_expectations.hpp"

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;
using host::read_file;
using host::write_file;

namespace {

const char* const outputs[] = {"loader.elf", "loader.bin",    "loader.map",
                               "loader.lst", "loader.linked", "loader.sym"};

// Splits a command line of the tests' own making at spaces; an argument with spaces in it is
// written 'like this'.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    bool quoted = false, any = false;
    for (const char c : text) {
        if (c == '\'') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) out.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) out.push_back(word);
    return out;
}

class Mkloader : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("mkloader-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    host::process_result run(const std::string& args, const std::string& out = "out") {
        std::vector<std::string> argv{MKLOADER_PROGRAM, "--quiet", "--out-dir", dir / out};
        for (const std::string& word : words(args))
            argv.push_back(word);
        return host::run_process(argv);
    }

    fs::path file(const std::string& name, const bytes& data) {
        write_file(dir / name, data);
        return dir / name;
    }

    // Nothing at all in the out folder: no output, no temporary beside one, no scratch folder.
    bool no_outputs(const std::string& out = "out") { return fs::is_empty(dir / out); }
};

bytes sample(std::size_t size) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9));
    return data;
}

// A .lzma stream of data as xz writes it: all-ones size, end marker.
bytes encode(const bytes& data) {
    bytes stream = encode_lzma_alone(data);
    EXPECT_FALSE(stream.empty());
    return stream;
}

TEST_F(Mkloader, KernelBecomesAnImageThatCarriesItsStream) {
    const bytes kernel = sample(200'000);
    const auto path = file("kernel.bin", kernel);
    ASSERT_EQ(run("--kernel '" + path.string() + "'").exit_status, 0);

    const bytes image = read_file(dir / "out/loader.bin");
    expect_loader_elf(read_file(dir / "out/loader.elf"), image);
    for (const char* name : outputs)
        EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;

    // The carried stream ends the image; its header is lc 1, lp 2, pb 2, 2 MiB, the real size.
    const auto symbols =
        host::read_elf_symbols(read_file(dir / "out/loader.linked"), "loader.linked");
    ASSERT_TRUE(symbols.contains("carried_stream_start"));
    const std::uint32_t start = symbols.at("carried_stream_start");
    const bytes header(image.begin() + (start - 0x82000000),
                       image.begin() + (start - 0x82000000) + 13);
    EXPECT_EQ(header, (bytes{0x6D, 0x00, 0x00, 0x20, 0x00, 0x40, 0x0D, 0x03, 0, 0, 0, 0, 0}));
}

TEST_F(Mkloader, SameInputsGiveTheSameBytes) {
    const auto path = file("kernel.bin", sample(50'000));
    ASSERT_EQ(run("--kernel '" + path.string() + "'", "a").exit_status, 0);
    ASSERT_EQ(run("--kernel '" + path.string() + "'", "b").exit_status, 0);
    for (const char* name : outputs)
        EXPECT_EQ(read_file(dir / "a" / name), read_file(dir / "b" / name)) << name;
}

TEST_F(Mkloader, UnknownSizeIsReplacedByTheDecodedOne) {
    const bytes data = sample(30'000);
    const auto path = file("k.lzma", encode(data));
    ASSERT_EQ(run("--stream '" + path.string() + "'").exit_status, 0);
    const bytes image = read_file(dir / "out/loader.bin");
    bytes expected = encode(data);
    set_stream_unpacked_size(expected.data(), data.size());
    EXPECT_TRUE(std::equal(expected.rbegin(), expected.rend(), image.rbegin()))
        << "the image ends with the stream, its size filled in";
}

TEST_F(Mkloader, Refusals) {
    bytes properties = encode(sample(1000));
    properties[0] = 225;
    bytes oversize = encode(sample(1000));
    set_stream_unpacked_size(oversize.data(), 0x1FFF001);
    bytes truncated = encode(sample(100'000));
    set_stream_unpacked_size(truncated.data(), 100'000);
    truncated.resize(truncated.size() / 2);
    // lc 8, lp 4 with an empty kernel: a valid stream whose workspace needs 12 MiB.
    const bytes wide{224, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    struct row {
        std::string args;
        std::string says;
        bool usage = false; // a usage error: exit status 64, and no file is looked at
    };
    const row rows[] = {
        {"--kernel '" + (dir / "missing.bin").string() + "'", "cannot read kernel file"},
        {"--kernel '" + file("empty.bin", {}).string() + "'", "is empty"},
        {"--kernel '" + file("big.bin", bytes(0x1FFF001)).string() + "'", "too large"},
        {"--stream '" + file("short.lzma", bytes(13, 0)).string() + "'", "too short"},
        {"--stream '" + file("props.lzma", properties).string() + "'", "properties byte 225"},
        {"--stream '" + file("oversize.lzma", oversize).string() + "'", "too large"},
        {"--stream '" + file("truncated.lzma", truncated).string() + "'", "data error"},
        {"--stream '" + file("wide.lzma", wide).string() + "' --ram-mb 40",
         "past the board's 40 MiB"},
        {"--kernel '" + file("k.bin", sample(10)).string() + "' --lc 4", "lc + lp <= 4"},
        {"--kernel x --stream y", "exactly one of", true},
        {"--kernel '" + file("k2.bin", sample(10)).string() + "' --lp 5", "--lp takes a number",
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        // A previous image in the folder must not survive a refusal either; a usage error stops
        // before any file is looked at.
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        if (!r.usage)
            for (const char* name : outputs)
                write_file(dir / "out" / name, bytes{1, 2, 3});
        const host::process_result result = run(r.args);
        EXPECT_EQ(result.exit_status, r.usage ? 64 : 1);
        const std::string first_line = result.err.substr(0, result.err.find('\n'));
        EXPECT_NE(first_line.find(r.says), std::string::npos) << result.err;
        EXPECT_EQ(first_line + "\n", result.err);
        EXPECT_TRUE(no_outputs());
    }
}

TEST_F(Mkloader, HelpGoesToStandardOutput) {
    const host::process_result help = host::run_process({MKLOADER_PROGRAM, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("--kernel"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

// Bad properties, and a stream too short even for its header: carried byte for byte all the same.
TEST_F(Mkloader, UncheckedCarriesTheStreamAsItIs) {
    bytes properties = encode(sample(1000));
    properties[0] = 225;
    for (const bytes& stream : {properties, bytes{0x5D, 0x00, 0x00}}) {
        SCOPED_TRACE(stream.size());
        const host::process_result result =
            run("--unchecked --stream '" + file("p.lzma", stream).string() + "'");
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_NE(result.err.find("warning"), std::string::npos);
        const bytes image = read_file(dir / "out/loader.bin");
        EXPECT_TRUE(std::equal(stream.rbegin(), stream.rend(), image.rbegin()));
    }
}

} // namespace
