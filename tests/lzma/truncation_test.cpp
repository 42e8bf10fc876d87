// Bodies cut short at every point of their last packets: each cut either decodes exactly as the
// whole body does or is a data error that keeps the output written before the failing packet and
// writes nothing after it. Body and output lie in exactly sized allocations, so the address
// sanitizer stops any read past a cut and any write past the output.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "lzma/stream.hpp"
#include "tests/lzma/decode_helpers.hpp"
#include "tests/support/streams.hpp"

namespace {

// Mixed data with literals, short and long matches and reps near the end, where the cuts fall.
std::vector<std::uint8_t> mixed(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        const std::uint32_t kind = random() % 4;
        if (kind == 0 || out.size() < 16) {
            for (int i = 0; i < 8; ++i)
                out.push_back(static_cast<std::uint8_t>(random()));
        } else {
            const std::size_t back = 1 + random() % (kind == 1 ? 4 : out.size());
            const std::size_t length = 2 + random() % (kind == 3 ? 300 : 12);
            for (std::size_t i = 0; i < length; ++i)
                out.push_back(out[out.size() - back]);
        }
    }
    out.resize(n);
    return out;
}

std::vector<std::uint8_t> executable(std::size_t n) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), {});
    if (out.size() > n) out.resize(n);
    return out;
}

struct stream_case {
    std::string name;
    std::vector<std::uint8_t> data;
    alone_options options;
    bool known_size; // the header's size ends decoding, before the end marker
};

// Past the last few packets, end marker and flush included; a shorter body is cut down to nothing.
constexpr std::size_t cuts = 96;

TEST(Truncation, EveryCutInTheLastPacketsIsTheWholeResultOrACleanDataError) {
    std::vector<stream_case> cases;
    for (const bool known : {false, true}) {
        const std::string suffix = known ? ", known size" : ", end marker";
        cases.push_back({"mixed" + suffix, mixed(40000, 7), {}, known});
        cases.push_back({"executable" + suffix, executable(60000), {}, known});
        cases.push_back({"mixed lc 3 lp 0 pb 0" + suffix,
                         mixed(30000, 11),
                         {.lc = 3, .lp = 0, .pb = 0},
                         known});
        cases.push_back(
            {"one byte repeated" + suffix, std::vector<std::uint8_t>(5000, 0x5A), {}, known});
    }
    for (const stream_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> stream = encode_lzma_alone(c.data, c.options);
        if (c.known_size) set_unpacked_size(stream, c.data.size());
        const std::vector<std::uint8_t> body(stream.begin() + stream_header_size, stream.end());
        const auto size = static_cast<std::uint32_t>(c.known_size ? c.data.size() : 0xFFFFFFFF);
        const auto cut_decode = [&](std::size_t length) {
            return decode(std::vector<std::uint8_t>(body.begin(), body.begin() + length),
                          c.options.lc, c.options.lp, c.options.pb, size, 0xFFFFFFFF,
                          c.data.size());
        };

        const decoded whole = cut_decode(body.size());
        ASSERT_EQ(whole.status, decode_status::ok);
        ASSERT_EQ(whole.out_pos, c.data.size());
        ASSERT_EQ(whole.out, c.data);

        // From the whole body down: ok while the cut removes only bytes never taken, then data
        // errors all the way, each keeping no more output than the longer cut before it.
        bool failed = false;
        std::uint32_t previous_out_pos = whole.out_pos;
        for (std::size_t cut = 1; cut <= std::min(cuts, body.size()); ++cut) {
            SCOPED_TRACE("cut " + std::to_string(cut));
            const decoded d = cut_decode(body.size() - cut);
            if (d.status == decode_status::ok) {
                EXPECT_FALSE(failed) << "ok after a shorter cut failed";
                EXPECT_EQ(d.out_pos, whole.out_pos);
                EXPECT_EQ(d.out, whole.out);
                continue;
            }
            failed = true;
            EXPECT_LE(d.out_pos, previous_out_pos);
            previous_out_pos = d.out_pos;
            EXPECT_TRUE(std::equal(d.out.begin(), d.out.begin() + d.out_pos, c.data.begin()));
            EXPECT_TRUE(std::all_of(d.out.begin() + d.out_pos, d.out.end(), [](std::uint8_t b) {
                return b == 0xEE;
            })) << "the failing packet wrote output";
        }
        EXPECT_TRUE(failed) << "no cut reached a byte that the decoder needs";
    }
}

} // namespace
