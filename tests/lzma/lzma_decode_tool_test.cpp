// lzma-decode from the outside: its one line and its exit status for each kind of stream, and
// the refusals a user can meet.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "host/process.hpp"
#include "tests/lzma/packet_encoder.hpp"

namespace {

struct run_result {
    int status;
    std::string output; // stdout and stderr together
    std::string out, err;
};

// arguments split at spaces (none of the tests' paths holds one).
run_result run(const std::string& arguments) {
    std::vector<std::string> argv{LZMA_DECODE_PROGRAM};
    std::size_t at = 0;
    while (at < arguments.size()) {
        const std::size_t end = std::min(arguments.find(' ', at), arguments.size());
        if (end > at) argv.push_back(arguments.substr(at, end - at));
        at = end + 1;
    }
    const host::process_result r = host::run_process(argv);
    return {r.exit_status, r.out + r.err, r.out, r.err};
}

class LzmaDecodeTool : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from removing each other's
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("lzma-decode-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        host::write_file(path, bytes);
        return path;
    }
    std::string path(const std::string& name) { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

std::vector<std::uint8_t> hello_stream(std::uint64_t size, model_parameters m = {1, 2, 2},
                                       bool marked = true) {
    std::vector<packet> packets;
    for (const char c : std::string("hello, board"))
        packets.push_back(literal(static_cast<std::uint8_t>(c)));
    if (marked) packets.push_back(end_marker());
    return lzma_file(encode_packets(packets, m).body, m, size);
}

// The outcome on stdout is the loader's; an end marker before the declared size adds one line on
// stderr. Data that goes on past the size is mkloader's refusal: telling it from an end marker
// would cost lzma-decode a second decode.
TEST_F(LzmaDecodeTool, Outcomes) {
    struct row {
        std::vector<std::uint8_t> stream;
        std::string options;
        int status;
        std::string line;
        std::string note = ""; // on stderr
    };
    std::vector<std::uint8_t> bad_properties = hello_stream(12);
    bad_properties[0] = 225;
    std::vector<std::uint8_t> cut = hello_stream(12);
    cut.resize(16);
    const std::string disagree = "lzma-decode: the sizes disagree: the header declares ";
    const row rows[] = {
        {hello_stream(12), "", 0, "ok: 12 bytes (kernel_size 12, lc 1, lp 2, pb 2)\n"},
        {hello_stream(100), "", 0, "ok: 12 bytes (kernel_size 100, lc 1, lp 2, pb 2)\n",
         disagree + "100 bytes, the end marker comes after 12\n"},
        {hello_stream(5), "", 0, "ok: 5 bytes (kernel_size 5, lc 1, lp 2, pb 2)\n"},
        {hello_stream(0), "", 0, "ok: 0 bytes (kernel_size 0, lc 1, lp 2, pb 2)\n"},
        {hello_stream(12, {1, 2, 2}, false), "", 0,
         "ok: 12 bytes (kernel_size 12, lc 1, lp 2, pb 2)\n"},
        {hello_stream(11, {1, 2, 2}, false), "", 0,
         "ok: 11 bytes (kernel_size 11, lc 1, lp 2, pb 2)\n"},
        {hello_stream(13, {1, 2, 2}, false), "", 1,
         "data error after 12 bytes (kernel_size 13, lc 1, lp 2, pb 2)\n"},
        {cut, "", 1, "data error after 0 bytes (kernel_size 12, lc 1, lp 2, pb 2)\n"},
        {hello_stream(12), "--room 11", 1,
         "data error after 0 bytes: the size exceeds the room (kernel_size 12, lc 1, lp 2, pb "
         "2)\n"},
        {hello_stream(12), "--room 0xC", 0, "ok: 12 bytes (kernel_size 12, lc 1, lp 2, pb 2)\n"},
        {hello_stream(~0ull), "", 1,
         "data error after 0 bytes: the size exceeds the room (kernel_size 4294967295, lc 1, lp "
         "2, pb 2)\n"},
        {bad_properties, "", 2,
         "properties incorrect: properties byte 225 is 225 or more (kernel_size 12)\n"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string stream = file("s" + std::to_string(n++) + ".lzma", r.stream);
        const run_result got = run(stream + " " + r.options);
        EXPECT_EQ(got.status, r.status) << got.output;
        EXPECT_EQ(got.out, r.line);
        EXPECT_EQ(got.err, r.note);
    }
}

TEST_F(LzmaDecodeTool, WritesTheOutput) {
    const std::string stream = file("hello.lzma", hello_stream(12));
    const std::string out = path("hello.bin");
    ASSERT_EQ(run(stream + " -o " + out).status, 0);
    const std::vector<std::uint8_t> written = host::read_file(out);
    EXPECT_EQ(std::string(written.begin(), written.end()), "hello, board");
}

// Usage errors, and files that cannot be read or written, each in one line; no row leaves an
// output or a temporary behind, nor touches a file that was already there.
TEST_F(LzmaDecodeTool, Refusals) {
    const std::string stream = file("hello.lzma", hello_stream(12));
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string regular = file("regular", {7});
    std::filesystem::create_directories(dir_ / "folder");
    std::vector<std::uint8_t> cut = hello_stream(12);
    cut.resize(16);
    struct row {
        std::string arguments;
        int status;
        std::string says;
    };
    const row rows[] = {
        // Usage errors: one line, 64.
        {"", 64, "STREAM is required"},
        {stream + " --room", 64, "--room: 1 required"},
        {stream + " --room lots", 64, "--room takes a number"},
        {stream + " --room -1", 64, "--room takes a number"},
        {stream + " --room 0x100000000", 64, "--room takes a number"},
        {stream + " --frobnicate", 64, "not expected: --frobnicate"},
        {stream + " " + stream, 64, "not expected: " + stream},
        // Files that cannot be read or written: 3.
        {path("missing.lzma"), 3, "cannot open " + path("missing.lzma") + ": No such file"},
        {dir_.string(), 3, "cannot open " + dir_.string() + ": it is a directory"},
        {fifo, 3, "cannot open " + fifo + ": it is not a regular file"},
        {"/dev/null", 3, "cannot open /dev/null: it is not a regular file"},
        // An empty file is a stream with no body, as the loader would find it.
        {file("empty.lzma", {}), 1, "data error: 0 bytes is no longer than the 13-byte header"},
        {file("short.lzma", {0x5D, 0, 0, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0}), 1,
         "no longer than the 13-byte header"},
        {stream + " -o " + path("no/such/dir/out"), 3, "cannot write"},
        // A stream that does not decode leaves what was at the output path.
        {file("cut.lzma", cut) + " -o " + regular, 1, "data error after 0 bytes"},
        {stream + " -o " + regular + "/out", 3,
         "cannot write " + regular + "/out: Not a directory"},
        {stream + " -o " + path("folder"), 3,
         "cannot write " + path("folder") + ": it is a directory, not a file"},
        // A FIFO (or a device) at the output is neither replaced by a file nor removed.
        {stream + " -o " + fifo, 3, "cannot write " + fifo + ": it is not a regular file"},
    };
    for (const row& r : rows) {
        const run_result got = run(r.arguments);
        EXPECT_EQ(got.status, r.status) << r.arguments;
        EXPECT_NE(got.output.find(r.says), std::string::npos) << got.output;
        EXPECT_EQ(got.output.find('\n'), got.output.size() - 1) << got.output;
        EXPECT_EQ(host::read_file(regular), std::vector<std::uint8_t>{7});
        EXPECT_TRUE(std::filesystem::is_empty(dir_ / "folder"));
        EXPECT_TRUE(std::filesystem::is_fifo(fifo));
        // Only the test's own files: no output and no temporary beside one.
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.ends_with(".lzma") || name == "folder" || name == "fifo" ||
                        name == "regular")
                << name;
        }
    }
}

} // namespace
