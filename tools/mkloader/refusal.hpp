// How every step of mkloader refuses: a refusal carries the one line that main prints (and, for a
// tool of the cross toolchain that failed, what it said, which main sets off under the line);
// unwinding abandons the run's outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace mkloader {

struct refusal : std::runtime_error {
    explicit refusal(const std::string& line, std::string said = {})
        : std::runtime_error(line), tool_output(std::move(said)) {}
    std::string tool_output; // a failed tool's own lines, shown indented under the refusal
};

// An out folder that cannot be used, found before anything in it was touched: a usage error
// (exit 64), which leaves every earlier output as it was.
struct unusable_out_dir : refusal {
    using refusal::refusal;
};

inline std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace mkloader
