// The host programs' command-line convention (see command_line.hpp).
#include "host/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host {

command_line::command_line(std::string program, const std::string& description,
                           const std::string& footer)
    : program_(std::move(program)), app_(description, program_) {
    app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (!footer.empty()) app_.footer(footer);
}

void command_line::parse(int argc, char** argv) {
    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app_.help().c_str(), stdout);
        std::exit(0);
    } catch (const CLI::ParseError& error) {
        usage_error(error.what());
    }
}

void command_line::usage_error(const std::string& what) const {
    std::string line = what;
    for (char& c : line)
        if (c == '\n') c = ' ';
    std::fprintf(stderr, "%s: %s; see %s --help\n", program_.c_str(), line.c_str(),
                 program_.c_str());
    std::exit(exit_usage);
}

std::uint64_t parse_number(const std::string& option, const std::string& text, std::uint64_t max) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max || text[0] == '-' ||
        text[0] == '+')
        throw CLI::ValidationError(
            option + " takes a number from 0 to " +
            (max == 0xFFFF'FFFFu ? std::string("0xFFFFFFFF") : std::to_string(max)) +
            " (decimal or 0x hex), not '" + text + "'");
    return value;
}

CLI::Option* add_number(CLI::App& app, const std::string& name, std::uint32_t& target,
                        std::uint32_t max, const std::string& what, const std::string& help) {
    return app
        .add_option_function<std::string>(
            name,
            [name, &target, max](const std::string& text) {
                target = static_cast<std::uint32_t>(parse_number(name, text, max));
            },
            help)
        ->type_name(what);
}

} // namespace host
