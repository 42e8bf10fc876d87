// A real MIPS Linux kernel (Debian's 4kc-malta for mipsel, fetched once per machine by the
// test_kernel fixture) packed as the loader carries it: lc 1, lp 2, pb 2, a 2 MiB dictionary, the
// real size in the header. Read through the header step and decoded byte for byte by the boot's
// own wrapper.
#include <gtest/gtest.h>

#include <string>

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"
#include "tests/support/streams.hpp"

namespace {

TEST(RealKernel, DecodesByteForByte) {
    const std::string path = test_kernel_path();
    ASSERT_FALSE(path.empty()) << "scripts/fetch-test-kernel gave no kernel";
    const std::vector<std::uint8_t> kernel = read_file(path);
    ASSERT_GT(kernel.size(), 1u << 20);
    ASSERT_LE(kernel.size(), kernel_room);

    const std::vector<std::uint8_t> stream = carried_stream(kernel);
    std::vector<probability> workspace(probability_count(1, 2));
    host_layout::place({.stream = stream, .workspace = workspace.data()});
    ASSERT_EQ(stream_read_header(), header_status::accepted);
    ASSERT_EQ(lzma_lc, 1u);
    ASSERT_EQ(lzma_lp, 2u);
    ASSERT_EQ(lzma_pb, 2u);
    ASSERT_EQ(kernel_size, kernel.size());

    std::vector<std::uint8_t> out(kernel_size);
    kernel_load_address = reinterpret_cast<std::uintptr_t>(out.data());
    EXPECT_EQ(lzma_decode_buffer(), decode_status::ok);
    EXPECT_TRUE(out == kernel) << "the decoded kernel differs from the original";
}

} // namespace
