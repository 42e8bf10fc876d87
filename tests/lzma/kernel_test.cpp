// A real MIPS Linux kernel (Debian's 4kc-malta for mipsel, fetched once per machine by the
// test_kernel fixture) packed as the loader carries it: lc 1, lp 2, pb 2, a 2 MiB dictionary, the
// real size in the header. Read through the header step and decoded byte for byte by the boot's
// own wrapper.
#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "start/layout.hpp"

namespace {

std::string kernel_path() {
    std::string path;
    if (FILE* pipe = popen(FETCH_TEST_KERNEL, "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, pipe)) path = line;
        pclose(pipe);
    }
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

std::vector<std::uint8_t> carried_stream(const std::vector<std::uint8_t>& kernel) {
    lzma_options_lzma options;
    EXPECT_EQ(lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME), 0);
    options.lc = 1;
    options.lp = 2;
    options.pb = 2;
    options.dict_size = 2u << 20;
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&strm, &options), LZMA_OK);
    std::vector<std::uint8_t> stream(kernel.size() + (1u << 20));
    strm.next_in = kernel.data();
    strm.avail_in = kernel.size();
    strm.next_out = stream.data();
    strm.avail_out = stream.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    stream.resize(strm.total_out);
    lzma_end(&strm);
    // liblzma writes the unknown size; the loader's stream carries the real one.
    for (int i = 0; i < 8; ++i)
        stream[5 + i] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(kernel.size()) >> (8 * i));
    return stream;
}

TEST(real_kernel, decodes_byte_for_byte) {
    const std::string path = kernel_path();
    ASSERT_FALSE(path.empty()) << "scripts/fetch-test-kernel gave no kernel";
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> kernel((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(kernel.size(), 1u << 20);
    ASSERT_LE(kernel.size(), kernel_room);

    const std::vector<std::uint8_t> stream = carried_stream(kernel);
    host_layout::carried_stream_start = stream.data();
    host_layout::carried_stream_end = stream.data() + stream.size();
    ASSERT_EQ(stream_read_header(), header_status::accepted);
    ASSERT_EQ(lzma_lc, 1u);
    ASSERT_EQ(lzma_lp, 2u);
    ASSERT_EQ(lzma_pb, 2u);
    ASSERT_EQ(kernel_size, kernel.size());

    std::vector<probability> workspace(probability_count(1, 2));
    std::vector<std::uint8_t> out(kernel_size);
    host_layout::probability_workspace = workspace.data();
    kernel_load_address = reinterpret_cast<std::uintptr_t>(out.data());
    EXPECT_EQ(lzma_decode_buffer(), decode_status::ok);
    EXPECT_TRUE(out == kernel) << "the decoded kernel differs from the original";
}

} // namespace
