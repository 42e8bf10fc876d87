// Differential tests: streams that liblzma makes from varied data, with varied model parameters
// and dictionary sizes, with and without an end marker, decode to the very bytes liblzma was
// given.
#include <gtest/gtest.h>

#include <lzma.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tests/lzma/decode_helpers.hpp"

namespace {

// The name goes into the trace of a failing check, which is how one tells which input broke under
// a given parameter set.
struct sample {
    const char* name;
    std::vector<std::uint8_t> data;
};

// A fixed seed makes the same text on each run, so a failure can be reproduced. The last word is
// cut to land on exactly n bytes.
std::vector<std::uint8_t> text(std::size_t n) {
    static const char* const words[] = {"the ",    "loader ", "kernel ", "unpacks ", "into ",
                                        "memory ", "and ",    "starts ", "it, ",     "when\n",
                                        "cache ",  "line ",   "of ",     "32 ",      "bytes. "};
    std::mt19937 random(3);
    std::vector<std::uint8_t> out;
    while (out.size() < n) {
        const std::string w = words[random() % std::size(words)];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(n);
    return out;
}

// Real machine code, taken from the running test program itself. A program shorter than n is
// returned whole, so the size must be read from the data, not assumed to be n.
std::vector<std::uint8_t> executable(std::size_t n) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::vector<std::uint8_t> out((std::istreambuf_iterator<char>(in)), {});
    if (out.size() > n) out.resize(n);
    return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

std::vector<std::uint8_t> long_repeats(std::size_t n) {
    // Runs longer than the longest match, and a block that recurs far back.
    std::vector<std::uint8_t> out;
    const auto block = random_bytes(3000);
    while (out.size() < n) {
        // 700 bytes exceed the longest match of 273, so a run needs several. The fill byte follows
        // the position: a round adds 3705 bytes, so the first run is 0 and the second is 3705 >> 8
        // = 14. The block thus recurs 3705 bytes back, still within the smallest dictionary used
        // below, 4096.
        out.insert(out.end(), 700, static_cast<std::uint8_t>(out.size() >> 8));
        out.insert(out.end(), block.begin(), block.end());
        out.insert(out.end(), 5, 0x90);
    }
    out.resize(n);
    return out;
}

// Built on the first call and shared by all parameter sets, so the inputs are made once per
// process.
const std::vector<sample>& samples() {
    static const std::vector<sample> all = {
        {"text", text(200'000)},
        {"executable", executable(300'000)},
        {"zeros", std::vector<std::uint8_t>(100'000, 0)},
        {"random", random_bytes(60'000)},
        {"long repeats", long_repeats(200'000)},
    };
    return all;
}

struct parameters {
    std::uint32_t lc, lp, pb, dictionary;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; otherwise failures show the parameters as raw bytes.
void PrintTo(const parameters& p, std::ostream* os) {
    *os << "lc " << p.lc << ", lp " << p.lp << ", pb " << p.pb << ", dictionary " << p.dictionary;
}

// The body as liblzma's LZMA1 encoder makes it, with or without the end marker.
std::vector<std::uint8_t> liblzma_body(const std::vector<std::uint8_t>& data, parameters p,
                                       bool end_marker) {
    lzma_options_lzma options;
    // The preset fills the whole structure and so must come before the overrides below. It returns
    // nonzero on failure.
    if (lzma_lzma_preset(&options, 6) != 0) ADD_FAILURE() << "preset";
    options.lc = p.lc;
    options.lp = p.lp;
    options.pb = p.pb;
    options.dict_size = p.dictionary;
    // With the flag clear no end marker is written, and the decoder can stop only by the size it
    // is given.
    options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    options.ext_size_low = static_cast<std::uint32_t>(data.size());
    options.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Data that does not compress grows a little, hence the slack: 60,000 random bytes get 91,024.
    // If the room ran out, the encoder would return an error instead of LZMA_OK.
    std::vector<std::uint8_t> body(data.size() + data.size() / 2 + 1024);
    std::size_t out_pos = 0;
    const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(),
                                                body.data(), &out_pos, body.size());
    EXPECT_EQ(ret, LZMA_OK);
    body.resize(out_pos);
    return body;
}

class AgainstLiblzma : public testing::TestWithParam<parameters> {};

TEST_P(AgainstLiblzma, SameBytes) {
    const parameters p = GetParam();
    for (const sample& s : samples())
        for (const bool end_marker : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.name << (end_marker ? ", end marker" : ""));
            const auto body = liblzma_body(s.data, p, end_marker);
            const auto size = static_cast<std::uint32_t>(s.data.size());
            // The dictionary size is not passed on: it only limits how far back liblzma looks for
            // matches.
            const decoded d = decode(body, p.lc, p.lp, p.pb, size);
            EXPECT_EQ(d.status, decode_status::ok);
            EXPECT_EQ(d.out_pos, size);
            EXPECT_TRUE(d.out == s.data);
            if (end_marker) {
                // With room to spare the end marker ends the pass, at the same place.
                const decoded longer = decode(body, p.lc, p.lp, p.pb, size + 1000);
                EXPECT_EQ(longer.status, decode_status::ok);
                EXPECT_EQ(longer.out_pos, size);
                // The longer pass has a larger buffer, so only the sample's length is compared.
                EXPECT_TRUE(std::equal(s.data.begin(), s.data.end(), longer.out.begin()));
            }
        }
}

// liblzma requires lc + lp to be at most 4, which each row respects; 4096 is its smallest
// dictionary.
INSTANTIATE_TEST_SUITE_P(ModelShapes, AgainstLiblzma,
                         testing::Values(parameters{1, 2, 2, 1u << 21},
                                         parameters{3, 0, 2, 1u << 16},
                                         parameters{0, 0, 0, 1u << 12},
                                         parameters{4, 0, 4, 1u << 20},
                                         parameters{0, 4, 0, 1u << 18}),
                         [](const testing::TestParamInfo<parameters>& info) {
                             const parameters& p = info.param;
                             // Test names may hold only letters, digits and underscores and must
                             // be unique: the first row gives lc1_lp2_pb2_dict2048k.
                             return "lc" + std::to_string(p.lc) + "_lp" + std::to_string(p.lp) +
                                    "_pb" + std::to_string(p.pb) + "_dict" +
                                    std::to_string(p.dictionary >> 10) + "k";
                         });

} // namespace
