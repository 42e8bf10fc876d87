// The host support library's contracts that its users rely on without seeing them: a read refuses
// what is not a file, a transaction leaves all or nothing, a child's output and status come back
// whole, and the symbol reader finds what the writer wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/output_transaction.hpp"
#include "host/process.hpp"
#include "tools/mkloader/elf_writer.hpp"

namespace fs = std::filesystem;

namespace {

class HostSupport : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("host-support-test-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(HostSupport, ReadFileRefusesWhatIsNotARegularFile) {
    host::write_file(dir / "f", std::string_view("abc"));
    EXPECT_EQ(host::read_file(dir / "f"), (host::bytes{'a', 'b', 'c'}));
    host::write_file(dir / "empty", std::string_view(""));
    EXPECT_TRUE(host::read_file(dir / "empty").empty());
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);

    const std::pair<fs::path, const char*> refusals[] = {
        {dir, "is a directory"},
        {dir / "missing", "No such file"},
        {"/dev/null", "not a regular file"},
        {dir / "fifo", "not a regular file"}, // at once: no writer is waited for
    };
    for (const auto& [path, says] : refusals) {
        SCOPED_TRACE(path);
        try {
            host::read_file(path);
            ADD_FAILURE() << "read";
        } catch (const host::file_error& error) {
            const std::string line = error.what();
            EXPECT_EQ(line.rfind("cannot read '" + path.string() + "': ", 0), 0u) << line;
            EXPECT_NE(line.find(says), std::string::npos) << line;
        }
    }
}

TEST_F(HostSupport, TransactionLeavesAllOrNothing) {
    // Committed: every target holds its new bytes, no temporary is left.
    host::write_file(dir / "a", std::string_view("old"));
    {
        host::output_transaction t;
        t.write(dir / "a", std::string_view("new a"));
        host::write_file(t.add(dir / "b"), std::string_view("new b"));
        EXPECT_EQ(host::read_file(dir / "a"), (host::bytes{'o', 'l', 'd'})) << "before commit";
        t.commit();
    }
    EXPECT_EQ(host::read_file(dir / "a").size(), 5u);
    EXPECT_EQ(host::read_file(dir / "b").size(), 5u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // Not committed: the temporaries and the earlier targets are gone, written or not.
    {
        host::output_transaction t;
        t.write(dir / "a", std::string_view("newer"));
        t.add(dir / "b"); // registered, never written
    }
    EXPECT_TRUE(fs::is_empty(dir));

    // A commit that fails half-way leaves nothing either.
    host::output_transaction t;
    t.write(dir / "c", std::string_view("c"));
    t.add(dir / "d"); // its temporary is never made, so its rename fails
    EXPECT_THROW(t.commit(), host::file_error);
    EXPECT_TRUE(fs::is_empty(dir));
}

// reserve() finds a path that cannot be written before any work, and then leaves every target as it
// was; abandon() never removes a folder or a FIFO that stands at a target.
TEST_F(HostSupport, ReservedOutputsShowABadPathFirst) {
    host::write_file(dir / "a", std::string_view("old"));
    host::write_file(dir / "file", std::string_view("f"));
    fs::create_directories(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const fs::path& bad : {dir / "folder", dir / "file/x", dir / "missing/x", dir / "fifo"}) {
        SCOPED_TRACE(bad);
        host::output_transaction t;
        t.reserve(dir / "a");
        EXPECT_TRUE(fs::exists(dir / ".a.partial")) << "made at once";
        EXPECT_THROW(t.reserve(bad), host::file_error);
        EXPECT_EQ(host::read_file(dir / "a"), (host::bytes{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(dir / ".a.partial"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
    EXPECT_THROW(host::output_transaction().write(dir / "fifo", std::string_view("x")),
                 host::file_error);
    {
        host::output_transaction t;
        t.write(dir / "b", std::string_view("b"));
        t.add(dir / "folder");
        t.add(dir / "fifo");
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    {
        host::output_transaction t;
        t.reserve(dir / "a");
        t.release();
    }
    EXPECT_EQ(host::read_file(dir / "a"), (host::bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST_F(HostSupport, ChildOutputAndStatusComeBackWhole) {
    // More than a pipe holds on both streams at once, in an argument with a space and a quote.
    const host::process_result big = host::run_process(
        {"sh", "-c", "head -c 200000 /dev/zero; head -c 100000 /dev/zero >&2; echo \"$0\"; exit 3",
         "it's one"});
    EXPECT_TRUE(big.started);
    EXPECT_EQ(big.exit_status, 3);
    EXPECT_EQ(big.out.size(), 200'000u + 9);
    EXPECT_EQ(big.out.substr(200'000), "it's one\n");
    EXPECT_EQ(big.err.size(), 100'000u);

    const host::process_result in_dir =
        host::run_process({"pwd"}, {.cwd = dir, .stdout_file = dir / "pwd.txt"});
    EXPECT_TRUE(in_dir.succeeded());
    EXPECT_TRUE(in_dir.out.empty());
    const host::bytes written = host::read_file(dir / "pwd.txt");
    EXPECT_EQ(std::string(written.begin(), written.end()), fs::canonical(dir).string() + "\n");

    const host::process_result missing = host::run_process({"no-such-program-here"});
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());

    const host::process_result killed = host::run_process({"sh", "-c", "kill -9 $$"});
    EXPECT_TRUE(killed.started);
    EXPECT_EQ(killed.exit_status, -1);
    EXPECT_EQ(killed.signal, 9);
}

TEST_F(HostSupport, SymbolReaderFindsWhatTheWriterWrote) {
    const std::vector<std::uint8_t> image(100, 0x5A);
    const auto file = elf::wrap_image(image, 0x80001000);
    const auto symbols = host::read_elf_symbols(file, "w.elf");
    const std::map<std::string, std::uint32_t> expected{
        {"startup", 0x80001000},
        {"_binary_loader_bin_size", 100},
        {"_binary_loader_bin_start", 0x80001000},
        {"_binary_loader_bin_end", 0x80001000 + 100},
    };
    EXPECT_EQ(symbols, expected);

    // A section table cut off by the file's end is refused, not read past.
    std::vector<std::uint8_t> cut = file;
    cut.resize(cut.size() - 1);
    EXPECT_THROW(host::read_elf_symbols(cut, "cut.elf"), host::elf_error);
    EXPECT_THROW(host::read_elf_symbols({'h', 'i'}, "text"), host::elf_error);
}

} // namespace
