// The command-line convention of every host program (mkloader, lzma-decode, mt7621-board), over
// CLI11: --help (or -h) prints the help on standard output and exits 0; a usage error is one line
// on standard error, "PROGRAM: what is wrong; see PROGRAM --help", and exit status 64 (EX_USAGE).
// A repeated single-value option keeps its last value.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace host {

constexpr int exit_usage = 64; // EX_USAGE of <sysexits.h>

class command_line {
  public:
    // description opens the help; footer (when not empty) closes it, for example with the exit
    // statuses.
    command_line(std::string program, const std::string& description,
                 const std::string& footer = "");

    CLI::App& app() { return app_; }

    // Parses argv, and exits as above on --help or a usage error.
    void parse(int argc, char** argv);

    // A usage error found after parsing (a missing or contradictory choice): one line, exit 64.
    [[noreturn]] void usage_error(const std::string& what) const;

  private:
    std::string program_;
    CLI::App app_;
};

// A number from 0 to max, written in decimal, 0x hex or 0 octal as strtoull reads them; anything
// else (a sign, trailing text, too large) throws CLI::ValidationError with a line that names the
// option and what it wants.
std::uint64_t parse_number(const std::string& option, const std::string& text, std::uint64_t max);

// An option NAME that sets target through parse_number; its help shows the value as what.
CLI::Option* add_number(CLI::App& app, const std::string& name, std::uint32_t& target,
                        std::uint32_t max, const std::string& what, const std::string& help);

} // namespace host
