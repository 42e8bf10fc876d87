// The header step and the byte reader over a carried stream held in a test buffer, and what the
// boot's decoder wrapper reads and writes of the zeroed area.
#include <gtest/gtest.h>

#include <vector>

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"
#include "tests/lzma/packet_encoder.hpp"

namespace {

// "ABC" and an end marker, lc 3, lp 0, pb 2, with a header naming 8 bytes.
std::vector<std::uint8_t> abc_stream() {
    const encoded_body e =
        encode_packets({literal('A'), literal('B'), literal('C'), end_marker()}, {3, 0, 2});
    return lzma_file(e.body, {3, 0, 2}, 8);
}

std::vector<std::uint8_t> header(std::uint8_t properties, std::uint32_t dictionary,
                                 std::uint64_t size, std::size_t total = 32) {
    std::vector<std::uint8_t> s(total, 0xA5);
    s[0] = properties;
    set_stream_dictionary_size(s.data(), dictionary);
    set_stream_unpacked_size(s.data(), size);
    return s;
}

TEST(StreamHeader, ThisBuildsHeader) {
    // The real stream's length, so that cursor and count come out as on the board.
    std::vector<std::uint8_t> stream(5'218'372, 0);
    const std::uint8_t bytes[] = {0x6D, 0x00, 0x00, 0x20, 0x00, 0xB3, 0x9D,
                                  0x8F, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::copy(std::begin(bytes), std::end(bytes), stream.begin());
    host_layout::place({.stream = stream});
    ASSERT_EQ(stream_read_header(), header_status::accepted);
    EXPECT_EQ(lzma_lc, 1u);
    EXPECT_EQ(lzma_lp, 2u);
    EXPECT_EQ(lzma_pb, 2u);
    EXPECT_EQ(kernel_size, 9'412'019u);
    EXPECT_EQ(stream_cursor, reinterpret_cast<std::uintptr_t>(stream.data() + 13));
    EXPECT_EQ(stream_remaining, 5'218'359u);
    EXPECT_EQ(stream_cursor + stream_remaining,
              reinterpret_cast<std::uintptr_t>(stream.data() + stream.size()));
}

TEST(StreamHeader, EveryPropertiesByte) {
    for (std::uint32_t p = 0; p < 256; ++p) {
        SCOPED_TRACE(p);
        const auto stream = header(static_cast<std::uint8_t>(p), 0x1234, 77);
        host_layout::place({.stream = stream});
        const header_status status = stream_read_header();
        // All 13 bytes are read whatever the verdict, and the size is taken first.
        EXPECT_EQ(stream_cursor, reinterpret_cast<std::uintptr_t>(stream.data() + 13));
        EXPECT_EQ(stream_remaining, stream.size() - 13);
        EXPECT_EQ(kernel_size, 77u);
        if (p >= 225) {
            EXPECT_EQ(status, header_status::properties_incorrect);
            EXPECT_EQ(lzma_lc + lzma_lp + lzma_pb, 0u);
        } else {
            EXPECT_EQ(status, header_status::accepted);
            EXPECT_EQ(lzma_pb, p / 45);
            EXPECT_EQ(lzma_lp, p % 45 / 9);
            EXPECT_EQ(lzma_lc, p % 9);
        }
    }
}

TEST(StreamHeader, NamedProperties) {
    struct row {
        std::uint8_t p;
        std::uint32_t lc, lp, pb;
    };
    for (const row r : {row{0, 0, 0, 0}, row{93, 3, 0, 2}, row{224, 8, 4, 4}}) {
        const auto stream = header(r.p, 0, 0);
        host_layout::place({.stream = stream});
        ASSERT_EQ(stream_read_header(), header_status::accepted);
        EXPECT_EQ(lzma_lc, r.lc);
        EXPECT_EQ(lzma_lp, r.lp);
        EXPECT_EQ(lzma_pb, r.pb);
    }
}

TEST(StreamHeader, SizeField) {
    struct row {
        std::uint32_t dictionary;
        std::uint64_t size;
        std::uint32_t kernel_size;
    };
    const row rows[] = {
        {0x200000, 0x04030201, 0x04030201},   // least significant byte first
        {0xFFFFFFFF, 0x04030201, 0x04030201}, // the dictionary size plays no part
        {0, 0xFFFFFFFF'04030201, 0x04030201}, // nor does the high half
        {0, 0x00000001'00000000, 0},          {0, 0, 0}, {0, ~0ull, 0xFFFFFFFF},
    };
    for (const row& r : rows) {
        const auto stream = header(0x5D, r.dictionary, r.size);
        host_layout::place({.stream = stream});
        ASSERT_EQ(stream_read_header(), header_status::accepted);
        EXPECT_EQ(kernel_size, r.kernel_size);
    }
}

TEST(StreamHeader, ByteReaderMovesCursorAndCountTogether) {
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x80};
    stream_cursor = reinterpret_cast<std::uintptr_t>(bytes.data());
    stream_remaining = 3;
    EXPECT_EQ(stream_read_byte(), 0x00u);
    EXPECT_EQ(stream_read_byte(), 0xFFu);
    EXPECT_EQ(stream_read_byte(), 0x80u);
    EXPECT_EQ(stream_remaining, 0u);
    EXPECT_EQ(stream_cursor, reinterpret_cast<std::uintptr_t>(bytes.data() + 3));
}

// The boot's wrapper: the body from the cursor, the output at kernel_load_address, lzma_probs set
// to the workspace, every other variable as it was.
TEST(DecoderWrapper, ReadsTheZeroedAreaAndWritesOnlyLzmaProbs) {
    const std::vector<std::uint8_t> stream = abc_stream();
    std::vector<probability> workspace(probability_count(3, 0) + 1, 0xDEAD);
    std::vector<std::uint8_t> out(8, 0xEE);

    host_layout::place({.stream = stream, .workspace = workspace.data()});
    ASSERT_EQ(stream_read_header(), header_status::accepted);
    kernel_load_address = reinterpret_cast<std::uintptr_t>(out.data());
    const std::uintptr_t cursor = stream_cursor;
    const std::uint32_t remaining = stream_remaining;
    const std::uint32_t size = kernel_size;

    EXPECT_EQ(lzma_decode_buffer(), decode_status::ok);
    EXPECT_EQ(lzma_probs, reinterpret_cast<std::uintptr_t>(workspace.data()));
    EXPECT_EQ(stream_cursor, cursor);
    EXPECT_EQ(stream_remaining, remaining);
    EXPECT_EQ(kernel_size, size);
    EXPECT_EQ(kernel_load_address, reinterpret_cast<std::uintptr_t>(out.data()));
    EXPECT_EQ(lzma_lc, 3u);
    EXPECT_EQ(lzma_lp, 0u);
    EXPECT_EQ(lzma_pb, 2u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "ABC");
    EXPECT_EQ(out[3], 0xEE);
    EXPECT_EQ(workspace.back(), 0xDEADu);
}

// A size beyond the room below the link base, the all-ones one included, is
// refused before the workspace or the output is touched.
TEST(DecoderWrapper, SizeBeyondTheRoomIsADataErrorBeforeAnyWrite) {
    for (const std::uint32_t size : {kernel_room + 1, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> stream = abc_stream();
        set_stream_unpacked_size(stream.data(), size);
        std::vector<probability> workspace(probability_count(3, 0), 0xDEAD);
        std::vector<std::uint8_t> out(8, 0xEE);
        host_layout::place({.stream = stream, .workspace = workspace.data()});
        ASSERT_EQ(stream_read_header(), header_status::accepted);
        ASSERT_EQ(kernel_size, size);
        kernel_load_address = reinterpret_cast<std::uintptr_t>(out.data());
        EXPECT_EQ(lzma_decode_buffer(), decode_status::data_error);
        EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xEE));
        EXPECT_EQ(workspace, std::vector<probability>(workspace.size(), 0xDEAD));
    }
}

} // namespace
