// lzma-decode from the outside: its one line and its exit status for each kind of stream, and
// the refusals a user can meet.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/lzma/packet_encoder.hpp"

namespace {

struct run_result {
    int status;
    std::string output; // stdout and stderr together
};

run_result run(const std::string& arguments) {
    const std::string command = std::string(LZMA_DECODE_PROGRAM) + " " + arguments + " 2>&1";
    run_result r{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        r.output += buffer;
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

class LzmaDecodeTool : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("lzma-decode-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string path(const std::string& name) { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

std::vector<std::uint8_t> hello_stream(std::uint64_t size, model_parameters m = {1, 2, 2}) {
    std::vector<packet> packets;
    for (const char c : std::string("hello, board"))
        packets.push_back(literal(static_cast<std::uint8_t>(c)));
    packets.push_back(end_marker());
    return lzma_file(encode_packets(packets, m).body, m, size);
}

TEST_F(LzmaDecodeTool, Outcomes) {
    struct row {
        std::vector<std::uint8_t> stream;
        std::string options;
        int status;
        std::string line;
    };
    std::vector<std::uint8_t> bad_properties = hello_stream(12);
    bad_properties[0] = 225;
    std::vector<std::uint8_t> cut = hello_stream(12);
    cut.resize(16);
    const row rows[] = {
        {hello_stream(12), "", 0, "ok: 12 bytes (kernel_size 12, lc 1, lp 2, pb 2)\n"},
        {hello_stream(100), "", 0, "ok: 12 bytes (kernel_size 100, lc 1, lp 2, pb 2)\n"},
        {hello_stream(5), "", 0, "ok: 5 bytes (kernel_size 5, lc 1, lp 2, pb 2)\n"},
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
        EXPECT_EQ(got.output, r.line);
    }
}

TEST_F(LzmaDecodeTool, WritesTheOutput) {
    const std::string stream = file("hello.lzma", hello_stream(12));
    const std::string out = path("hello.bin");
    ASSERT_EQ(run(stream + " -o " + out).status, 0);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello, board");
}

TEST_F(LzmaDecodeTool, Refusals) {
    const std::string stream = file("hello.lzma", hello_stream(12));
    struct row {
        std::string arguments;
        int status;
        std::string says;
    };
    const row rows[] = {
        {"", 3, "no STREAM given"},
        {path("missing.lzma"), 3, "cannot open " + path("missing.lzma") + ": No such file"},
        {stream + " --room", 3, "--room needs a value"},
        {stream + " --room lots", 3, "--room takes a byte count"},
        {stream + " --frobnicate", 3, "unknown option --frobnicate"},
        {file("short.lzma", {0x5D, 0, 0, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0}), 1,
         "no longer than the 13-byte header"},
        {stream + " -o " + path("no/such/dir/out"), 3, "cannot write"},
    };
    for (const row& r : rows) {
        const run_result got = run(r.arguments);
        EXPECT_EQ(got.status, r.status) << r.arguments;
        EXPECT_NE(got.output.find(r.says), std::string::npos) << got.output;
    }
}

} // namespace
