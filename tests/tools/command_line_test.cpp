// The three host commands share one command-line convention: --help goes to standard output with
// exit 0, and a usage error is one line on standard error with exit 64.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/process.hpp"

namespace {

struct command_case {
    const char* program;
    std::vector<const char*> help_mentions; // options and sections the help must name
};

const command_case commands[] = {
    {MKLOADER_PROGRAM, {"--kernel", "--stream", "--out-dir", "Exit status"}},
    {LZMA_DECODE_PROGRAM, {"--room", "Exit status"}},
    {BOARD_PROGRAM, {"--forbid-read", "--max-seconds", "Exit status"}},
};

TEST(CommandLine, HelpGoesToStandardOutput) {
    for (const command_case& c : commands) {
        SCOPED_TRACE(c.program);
        const host::process_result help = host::run_process({c.program, "--help"});
        EXPECT_EQ(help.exit_status, 0);
        for (const char* mention : c.help_mentions)
            EXPECT_NE(help.out.find(mention), std::string::npos) << mention << "\n" << help.out;
        EXPECT_EQ(help.err, "");
    }
}

TEST(CommandLine, UnknownOptionIsOneLineAndExit64) {
    for (const command_case& c : commands) {
        SCOPED_TRACE(c.program);
        const host::process_result r = host::run_process({c.program, "--no-such-option", "file"});
        EXPECT_EQ(r.exit_status, 64);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find("--no-such-option"), std::string::npos) << r.err;
    }
}

} // namespace
