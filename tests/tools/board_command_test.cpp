// mt7621-board from the outside, given what a new user gets wrong: inputs that are no ELF file,
// numbers out of range, output paths that cannot be written. Each is a usage error (64) in one
// line on stderr, found before any boot, that leaves every file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "host/process.hpp"
#include "tools/mkloader/elf_writer.hpp"

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

class BoardCommand : public ::testing::Test {
  protected:
    fs::path dir;
    std::string elf; // at 0x80001000, a program that prints "x" and spins

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("board-command-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Writes 'x' to the UART's THR (0xBE000C00), then spins: b . ; nop.
        const std::uint32_t words[] = {0x3C08'BE00, 0x3508'0C00, 0x2409'0078,
                                       0xAD09'0000, 0x1000'FFFF, 0};
        bytes program;
        for (const std::uint32_t word : words)
            for (int i = 0; i < 4; ++i)
                program.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        elf = (dir / "spin.elf").string();
        host::write_file(elf, elf::wrap_image(program, 0x8000'1000));
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // args split at spaces (none of the tests' paths holds one).
    static host::process_result run(const std::string& args) {
        std::vector<std::string> argv{BOARD_PROGRAM};
        std::size_t at = 0;
        while (at < args.size()) {
            const std::size_t end = std::min(args.find(' ', at), args.size());
            if (end > at) argv.push_back(args.substr(at, end - at));
            at = end + 1;
        }
        return host::run_process(argv);
    }
};

TEST_F(BoardCommand, BadInputIsAUsageErrorThatTouchesNothing) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    host::write_file(path("empty"), bytes{});
    host::write_file(path("regular"), std::string_view("regular"));
    fs::create_directories(dir / "folder");
    // An earlier run's console at a good path, next to the bad one.
    const std::string keep = " --console " + path("keep.txt");

    struct row {
        std::string args;
        std::string says;
    };
    const std::string max_seconds =
        "--max-seconds wants a number of seconds above 0 and at most 1000000, not '";
    const row rows[] = {
        {dir.string() + keep, "cannot read '" + dir.string() + "': it is a directory, not a file"},
        {path("fifo") + keep, "cannot read '" + path("fifo") + "': it is not a regular file"},
        {"/dev/zero" + keep, "cannot read '/dev/zero': it is not a regular file"},
        {path("empty") + keep, path("empty") + ": not an ELF file"},
        {path("missing.elf") + keep,
         "cannot read '" + path("missing.elf") + "': No such file or directory"},
        {elf + " --max-seconds inf", max_seconds + "inf'"},
        {elf + " --max-seconds nan", max_seconds + "nan'"},
        {elf + " --max-seconds -1", max_seconds + "-1'"},
        {elf + " --max-seconds 0", max_seconds + "0'"},
        {elf + " --max-seconds 1e300", max_seconds + "1e300'"},
        {elf + " --max-seconds 1000001", max_seconds + "1000001'"},
        {elf + " --max-seconds soon", max_seconds + "soon'"},
        {elf + " --place-at 0x80002002", "--place-at 0x80002002 is not on a word boundary"},
        {elf + " --ram lots", "--ram wants a 32-bit number (decimal or 0x hex), not 'lots'"},
        {elf + " --dump 0x80001000 0x100000000 d.bin", "--dump wants a 32-bit number"},
        {elf + keep + " --report " + path("no/such/r.json"),
         "cannot write '" + path("no/such/r.json") + "': No such file or directory"},
        {elf + keep + " --report " + path("folder"),
         "cannot write '" + path("folder") + "': it is a directory, not a file"},
        {elf + keep + " --dump 0x80001000 8 " + path("regular") + "/d.bin",
         "cannot write '" + path("regular") + "/d.bin': Not a directory"},
        {elf + " --report " + path("keep.txt") + " --console " + path("regular") + "/c.txt",
         "cannot write '" + path("regular") + "/c.txt': Not a directory"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args);
        host::write_file(path("keep.txt"), std::string_view("old"));
        const host::process_result result = run(r.args);
        EXPECT_EQ(result.exit_status, 64);
        // One line, and no console: the boot never ran.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("mt7621-board: " + r.says), std::string::npos) << result.err;
        EXPECT_EQ(host::read_file(path("keep.txt")), (bytes{'o', 'l', 'd'}));
        EXPECT_EQ(host::read_file(path("regular")).size(), 7u);
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".partial")) << entry.path();
        EXPECT_FALSE(fs::exists(dir / "d.bin"));
    }
}

// A zero length writes an empty file and reads no memory, so any address will do; the help says
// so, and states the time limit's maximum.
TEST_F(BoardCommand, ZeroLengthDumpWritesAnEmptyFile) {
    const host::process_result result = run(elf + " --max-seconds 1000000 --dump 0x80001000 0 " +
                                            path("a.bin") + " --dump 0 0 " + path("b.bin"));
    EXPECT_NE(result.exit_status, 64) << result.err;
    EXPECT_EQ(result.out, "x");
    EXPECT_NE(result.err.find("halted in a spin"), std::string::npos) << result.err;
    for (const char* name : {"a.bin", "b.bin"}) {
        ASSERT_TRUE(fs::exists(dir / name)) << name;
        EXPECT_EQ(fs::file_size(dir / name), 0u) << name;
    }

    const host::process_result help = run("--help");
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("LEN 0 writes an empty FILE"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("at most 1000000"), std::string::npos) << help.out;
}

} // namespace
