// mkloader's command line: what to carry, how to compress it, where the loader's parts are.
#pragma once

#include <cstdint>
#include <string>

namespace mkloader {

struct options {
    std::string kernel; // exactly one of kernel and stream
    std::string stream;
    std::string out_dir = "build";
    std::string code = MKLOADER_DEFAULT_CODE;
    std::string link_map = MKLOADER_DEFAULT_LINK_MAP;
    std::string cross = MKLOADER_DEFAULT_CROSS;
    std::uint32_t lc = 1, lp = 2, pb = 2;
    std::uint32_t dict_size = 2u << 20;
    std::uint32_t preset = 9;
    bool extreme = true;
    std::uint32_t ram_mb = 64;
    bool unchecked = false;
    bool quiet = false;
};

// The options of argv; exits 0 after --help and 64 after a usage error (host/command_line.hpp).
options parse_options(int argc, char** argv);

} // namespace mkloader
