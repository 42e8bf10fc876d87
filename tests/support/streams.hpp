// Test and benchmark support for carried streams: .lzma (LZMA-alone) streams made by liblzma, the
// header's size field, and the real MIPS kernel that scripts/fetch-test-kernel caches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct alone_options {
    std::uint32_t lc = 1, lp = 2, pb = 2;
    std::uint32_t dict_size = 2u << 20;
    std::uint32_t preset = 6;
    bool extreme = false;
};

// data as liblzma's .lzma encoder writes it: the all-ones "unknown" size and an end marker.
// Empty if liblzma refuses the options.
std::vector<std::uint8_t> encode_lzma_alone(const std::vector<std::uint8_t>& data,
                                            const alone_options& options = {});

// Writes size into the header's 64-bit size field (bytes 5 to 12, little-endian).
void set_unpacked_size(std::vector<std::uint8_t>& stream, std::uint64_t size);

// The stream as the loader carries it: lc 1, lp 2, pb 2, 2 MiB, strongest preset, real size.
std::vector<std::uint8_t> carried_stream(const std::vector<std::uint8_t>& kernel);

// The path of the cached real kernel (fetched on first use); empty if it could not be had.
std::string test_kernel_path();

std::vector<std::uint8_t> read_file(const std::string& path);
