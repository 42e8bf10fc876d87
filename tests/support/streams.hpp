// Test and benchmark support for carried streams: .lzma (LZMA-alone) streams made by liblzma
// through host/lzma_alone.hpp, the header's size field, and the real MIPS kernel that
// scripts/fetch-test-kernel caches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/files.hpp"
#include "host/lzma_alone.hpp"

using alone_options = host::lzma_alone_options;

// data as liblzma's .lzma encoder writes it: the all-ones "unknown" size and an end marker.
// Empty if liblzma refuses the options.
std::vector<std::uint8_t> encode_lzma_alone(const std::vector<std::uint8_t>& data,
                                            const alone_options& options = {});

// Writes size into the header's 64-bit size field (set_stream_unpacked_size of lzma/stream.hpp).
void set_unpacked_size(std::vector<std::uint8_t>& stream, std::uint64_t size);

// The stream as the loader carries it: lc 1, lp 2, pb 2, 2 MiB, strongest preset, real size.
std::vector<std::uint8_t> carried_stream(const std::vector<std::uint8_t>& kernel);

// The path of the cached real kernel (fetched on first use); empty if it could not be had.
std::string test_kernel_path();

// The whole file; throws host::file_error when it cannot be read.
using host::read_file;
