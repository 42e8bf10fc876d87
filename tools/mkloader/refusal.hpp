// How every step of mkloader refuses: a refusal carries the one line that main prints; unwinding
// abandons the run's outputs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace mkloader {

struct refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace mkloader
