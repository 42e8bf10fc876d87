// mkloader from the outside: the images it makes and, above all, what it refuses. Every refusal is
// one line on stderr, a non-zero exit and no output file left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/process.hpp"
#include "lzma/stream.hpp"
#include "tests/lzma/packet_encoder.hpp"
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
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir = fs::temp_directory_path() /
              ("mkloader-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id would otherwise bring old outputs
        // into this test.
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

// The same with size in the header.
bytes sized(const bytes& data, std::uint64_t size) {
    bytes stream = encode(data);
    set_stream_unpacked_size(stream.data(), size);
    return stream;
}

// "hello, board" as packets, with no end marker when marked is false, under the header's size.
bytes hello(std::uint64_t size, bool marked) {
    std::vector<packet> packets;
    for (const char c : std::string("hello, board"))
        packets.push_back(literal(static_cast<std::uint8_t>(c)));
    if (marked) packets.push_back(end_marker());
    const model_parameters m{1, 2, 2};
    return lzma_file(encode_packets(packets, m).body, m, size);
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
    // lc 8, lp 4, pb 4 with a one-byte kernel: a valid stream whose workspace needs 12 MiB.
    const model_parameters wide_model{8, 4, 4};
    const bytes wide =
        lzma_file(encode_packets({literal('x'), end_marker()}, wide_model).body, wide_model, 1);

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

// A stream whose header's size is what its data holds is carried, with an end marker right at
// the size or, as the LZMA SDK's tools write it, with none.
TEST_F(Mkloader, DeclaredSizeThatAgreesIsCarried) {
    for (const bytes& stream : {sized(sample(1000), 1000), hello(12, false), hello(12, true)}) {
        const host::process_result result =
            run("--stream '" + file("s.lzma", stream).string() + "'");
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const bytes image = read_file(dir / "out/loader.bin");
        EXPECT_TRUE(std::equal(stream.rbegin(), stream.rend(), image.rbegin()));
    }
}

// Inputs a new user gets wrong, each refused in one line: files that are no regular file, streams
// whose size disagrees with their data or that are no stream, out folders that cannot be used,
// a link that fails. A refusal (1) removes the out folder's previous image and leaves no work
// folder; a usage error (64) touches nothing; neither touches anything outside the out folder.
TEST_F(Mkloader, BadInput) {
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path unreadable = file("unreadable.bin", sample(100));
    fs::permissions(unreadable, fs::perms::none);
    const fs::path regular = file("regular", bytes{7});
    fs::create_directories(dir / "elf-is-a-folder/loader.elf");
    bytes garbage = sample(4000); // a 2 MiB dictionary and a huge size, and then no stream
    garbage[0] = 0x5D;
    garbage[1] = garbage[2] = garbage[4] = 0;
    garbage[3] = 0x80;
    set_stream_unpacked_size(garbage.data(), 0x1234'5678'9ABCull);
    const bytes plain = sized(sample(1000), 1000);
    write_file(dir / "bad.ld", std::string_view("this is no link map"));

    struct row {
        std::string args; // with {out}: the out folder, which is filled with a previous image
        int status;
        std::string says;
        bool root_reads = false; // the row needs a user whom file modes stop
    };
    const std::string out = (dir / "out").string();
    const auto stream = [&](const std::string& name, const bytes& data) {
        return "--out-dir '" + out + "' --stream '" + file(name, data).string() + "'";
    };
    const std::string kernel = "--out-dir '" + out + "' --kernel ";
    const std::string k = "--kernel '" + file("k.bin", sample(100)).string() + "'";
    const row rows[] = {
        {kernel + "'" + dir.string() + "'", 1,
         "cannot read kernel file '" + dir.string() + "': it is a directory, not a file"},
        {kernel + "'" + fifo.string() + "'", 1, "it is not a regular file"},
        {kernel + "/dev/null", 1, "'/dev/null': it is not a regular file"},
        {kernel + "'" + unreadable.string() + "'", 1, "Permission denied", true},
        {"--out-dir '" + out + "' --stream '" + dir.string() + "'", 1,
         "cannot read stream file '" + dir.string() + "': it is a directory"},
        {stream("empty.lzma", {}), 1, "is empty; give a .lzma stream"},
        {stream("zero.lzma", sized(sample(1000), 0)), 1,
         "declares an unpacked size of 0 bytes, but its data unpacks to 1000 bytes before its "
         "end marker; the loader would enter RAM that nothing wrote"},
        {stream("marker-only.lzma", sized({}, 0)), 1,
         "declares an unpacked size of 0 bytes and its data holds no more: there is no kernel"},
        {stream("nothing.lzma", sized({}, stream_size_unknown)), 1,
         "unpacks to 0 bytes before its end marker: there is no kernel"},
        {stream("smaller.lzma", sized(sample(1000), 999)), 1,
         "declares an unpacked size of 999 bytes, but its data goes on past them and unpacks to "
         "1000 bytes before its end marker; the kernel would boot truncated"},
        {stream("smaller-unmarked.lzma", hello(5, false)), 1,
         "declares an unpacked size of 5 bytes, but its data goes on past them"},
        {stream("larger.lzma", sized(sample(1000), 1001)), 1,
         "declares an unpacked size of 1001 bytes, but its data unpacks to 1000 bytes before its "
         "end marker"},
        {stream("text.lzma", bytes{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 'e', 'c', 'h',
                                   'o', ' ', 'h', 'i', '\n'}),
         1,
         "does not look like an LZMA-alone (.lzma) stream: its header reads as an unpacked size "
         "of 7521966898015317870 (0x6863650A68732F6E) bytes and a dictionary of 1768042273 bytes, "
         "which no encoder writes"},
        {stream("garbage.lzma", garbage), 1,
         "(0x123456789ABC) bytes and a dictionary of 8388608 bytes, and its data does not decode"},
        {"--out-dir '' " + k, 64, "--out-dir is empty"},
        {"--out-dir '" + regular.string() + "' " + k, 64, "is a file, not a folder"},
        {"--out-dir '" + (regular / "sub").string() + "' " + k, 64,
         "lies under '" + regular.string() + "', which is a file"},
        {"--out-dir /proc/mkloader-out " + k, 64, "cannot create the output folder"},
        {"--out-dir '" + (dir / "elf-is-a-folder").string() + "' " + k, 64,
         "loader.elf': it is a directory, not a file"},
        {"--out-dir '" + out + "' " + k + " --link-map '" + (dir / "bad.ld").string() + "'", 1,
         "ld failed with exit status 1; it said:"},
        {"--out-dir '" + out + "' " + k + " --cross /no/such/tool-", 1,
         "cannot run /no/such/tool-objcopy"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        if (r.root_reads && ::geteuid() == 0) {
            std::printf("skipped '%s': root reads a file of mode 000\n", r.args.c_str());
            continue;
        }
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        for (const char* name : outputs) {
            write_file(dir / "out" / name, bytes{1, 2, 3});
            write_file(cwd / name, bytes{4, 5, 6});
        }
        std::vector<std::string> argv{MKLOADER_PROGRAM, "--quiet"};
        for (const std::string& word : words(r.args))
            argv.push_back(word);
        const host::process_result result = host::run_process(argv, {.cwd = cwd});

        EXPECT_EQ(result.exit_status, r.status) << result.err;
        const std::string first_line = result.err.substr(0, result.err.find('\n'));
        EXPECT_NE(first_line.find(r.says), std::string::npos) << result.err;
        if (r.status == 64) {
            EXPECT_TRUE(first_line.ends_with("; see mkloader --help"));
        }
        // One line; a failed tool's own lines come after it, set off.
        for (std::size_t at = first_line.size() + 1; at < result.err.size();
             at = result.err.find('\n', at) + 1)
            EXPECT_EQ(result.err.substr(at, 4), "    ") << result.err;

        for (const char* name : outputs) {
            EXPECT_EQ(read_file(cwd / name), (bytes{4, 5, 6})) << name;
            if (r.status == 64) {
                EXPECT_EQ(read_file(dir / "out" / name), (bytes{1, 2, 3})) << name;
            }
        }
        if (r.status != 64) {
            EXPECT_TRUE(no_outputs());
        }
        EXPECT_EQ(read_file(regular), bytes{7});
        EXPECT_TRUE(fs::is_empty(dir / "elf-is-a-folder/loader.elf"));
        EXPECT_EQ(std::distance(fs::directory_iterator(cwd), fs::directory_iterator()), 6);
    }
}

// Bad properties, a stream too short even for its header, and sizes that disagree with the data:
// carried byte for byte all the same.
TEST_F(Mkloader, UncheckedCarriesTheStreamAsItIs) {
    bytes properties = encode(sample(1000));
    properties[0] = 225;
    for (const bytes& stream : {properties, bytes{0x5D, 0x00, 0x00}, sized(sample(1000), 0),
                                sized(sample(1000), 500), sized(sample(1000), 2000)}) {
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
