// The decoder's edge cases, each a short list of packets turned into a body by the packet
// encoder, decoded, and compared with what the packets mean.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/lzma/decode_helpers.hpp"
#include "tests/lzma/packet_encoder.hpp"

namespace {

constexpr auto ok = decode_status::ok;
constexpr auto data_error = decode_status::data_error;

std::vector<packet> literals(const std::string& text) {
    std::vector<packet> packets;
    for (const char c : text)
        packets.push_back(literal(static_cast<std::uint8_t>(c)));
    return packets;
}

std::vector<packet> operator+(std::vector<packet> a, const std::vector<packet>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n bytes that differ from their neighbours, so that a copy from the wrong distance shows.
std::vector<packet> noise(std::size_t n, std::uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<packet> packets;
    for (std::size_t i = 0; i < n; ++i)
        packets.push_back(literal(static_cast<std::uint8_t>(random())));
    return packets;
}

// Checks one pass: status, out_pos, the bytes written (the packets' meaning, or expected when
// given) and that nothing past out_pos was written.
void check(const std::vector<packet>& packets, std::uint32_t size, decode_status status,
           std::uint32_t out_pos, const std::string& expected = {}, model_parameters m = {3, 0, 2},
           std::size_t capacity = SIZE_MAX) {
    const encoded_body e = encode_packets(packets, m);
    const decoded d = decode(e.body, m.lc, m.lp, m.pb, size, 0xFFFFFFFF, capacity);
    EXPECT_EQ(d.status, status);
    ASSERT_EQ(d.out_pos, out_pos);
    const std::vector<std::uint8_t> written(d.out.begin(), d.out.begin() + out_pos);
    if (!expected.empty()) {
        EXPECT_EQ(std::string(written.begin(), written.end()), expected);
    }
    ASSERT_GE(e.output.size(), out_pos);
    EXPECT_EQ(written, std::vector<std::uint8_t>(e.output.begin(), e.output.begin() + out_pos));
    for (std::size_t i = out_pos; i < d.out.size(); ++i)
        ASSERT_EQ(d.out[i], 0xEE) << "byte " << i << " written past out_pos";
}

struct row {
    const char* name;
    std::vector<packet> packets;
    std::uint32_t size;
    decode_status status;
    std::uint32_t out_pos;
    std::string expected;
};

TEST(Packets, EdgeCases) {
    const row rows[] = {
        {"end marker first", {end_marker()}, 10, ok, 0, ""},
        {"short rep first", {short_rep()}, 10, data_error, 0, ""},
        {"rep0 first", {rep(0, 2)}, 10, data_error, 0, ""},
        {"rep1 first", {rep(1, 2)}, 10, data_error, 0, ""},
        {"rep3 first", {rep(3, 5)}, 10, data_error, 0, ""},
        {"match first", {match(0, 2)}, 10, data_error, 0, ""},
        {"match reaching byte 0", literals("ABC") + std::vector{match(2, 5)}, 8, ok, 8, "ABCABCAB"},
        {"match reaching before byte 0", literals("ABC") + std::vector{match(3, 5)}, 8, data_error,
         3, "ABC"},
        {"size inside a match", literals("ABC") + std::vector{match(0, 273)}, 6, ok, 6, "ABCCCC"},
        {"nothing after the match that the size cuts",
         literals("ABC") + std::vector{match(0, 273)} + literals("DEF"), 100, ok, 100, ""},
        {"short rep", literals("AB") + std::vector{short_rep()} + literals("C"), 4, ok, 4, "ABBC"},
        {"end marker of length 2", literals("A") + std::vector{end_marker(2)}, 100, ok, 1, "A"},
        {"end marker of length 273", literals("A") + std::vector{end_marker(273)}, 100, ok, 1, "A"},
        {"end marker in state 7", literals("A") + std::vector{match(0, 2), end_marker()}, 100, ok,
         3, "AAA"},
        {"distance 0xFFFFFFFE is no end marker", literals("A") + std::vector{match(0xFFFFFFFE, 2)},
         100, data_error, 1, "A"},
        {"slot 63 reaching far back", literals("AB") + std::vector{match(0xC0000000, 2)}, 100,
         data_error, 2, "AB"},
        {"rep1 before any match", literals("A") + std::vector{rep(1, 3)}, 4, ok, 4, "AAAA"},
        {"rep2 before any match", literals("AB") + std::vector{rep(2, 2)}, 4, ok, 4, "ABBB"},
        {"rep3 before any match", literals("AB") + std::vector{rep(3, 2)}, 4, ok, 4, "ABBB"},
        {"short rep then matched literal",
         literals("AB") + std::vector{short_rep()} + literals("BAC"), 6, ok, 6, "ABBBAC"},
        {"no packets, size 0", {}, 0, ok, 0, ""},
        {"size 0 leaves the packets unread", literals("ABC"), 0, ok, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        check(r.packets, r.size, r.status, r.out_pos, r.expected);
    }
}

TEST(Packets, AllOnesSizeEndsOnlyAtTheEndMarker) {
    // A buffer of 16 bytes under a size of 0xFFFFFFFF: any byte past the marker would be caught.
    check(literals("ABC") + std::vector{match(0, 3), end_marker()}, 0xFFFFFFFF, ok, 6, "ABCCCC",
          {3, 0, 2}, 16);
}

// A literal right after a match walks the matched groups of the byte rep0 back until a bit
// differs. Repeated, so that the groups adapt apart and a walk against the wrong elements shows.
std::vector<packet> matched_literals(int differing_bit) {
    std::vector<packet> packets = literals("ABCD");
    std::string out = "ABCD";
    for (int i = 0; i < 60; ++i) {
        packets.push_back(match(3, 4));
        out += out.substr(out.size() - 4);
        const auto match_byte = static_cast<std::uint8_t>(out[out.size() - 4]);
        const auto byte = static_cast<std::uint8_t>(
            differing_bit < 0 ? match_byte : match_byte ^ (1u << (differing_bit + i % 2)));
        packets.push_back(literal(byte));
        out += static_cast<char>(byte);
    }
    return packets;
}

TEST(Packets, MatchedLiteral) {
    for (const int bit : {-1, 6, 3, 0}) {
        SCOPED_TRACE(bit);
        const auto packets = matched_literals(bit);
        const auto e = encode_packets(packets);
        check(packets, static_cast<std::uint32_t>(e.output.size()), ok,
              static_cast<std::uint32_t>(e.output.size()));
    }
}

TEST(Packets, RepReordering) {
    // reps 30, 20, 10, 1 after these four matches; then the packet under test; then every rep in
    // turn, whose bytes show the order that the packet left.
    const auto setup =
        noise(64) + std::vector{match(0, 2), match(9, 2), match(19, 2), match(29, 2)};
    const std::vector<packet> reveal = {rep(0, 2), literal(1), rep(1, 2), literal(2),
                                        rep(2, 2), literal(3), rep(3, 2)};
    for (const packet under_test :
         {rep(0, 3), rep(1, 3), rep(2, 3), rep(3, 3), short_rep(), match(4, 3)}) {
        SCOPED_TRACE(static_cast<int>(under_test.kind) * 10 + static_cast<int>(under_test.value));
        const auto packets = setup + std::vector{under_test} + reveal;
        const auto e = encode_packets(packets);
        check(packets, static_cast<std::uint32_t>(e.output.size()), ok,
              static_cast<std::uint32_t>(e.output.size()));
    }
}

TEST(Packets, LengthStatesAndSlots) {
    // Each match length pairs with its own distance slot, so that the four PosSlot trees (and the
    // low, mid and high length trees) adapt apart.
    struct pair {
        std::uint32_t length, distance;
    };
    const pair pairs[] = {{2, 3},    {3, 17},   {4, 100},  {5, 200},   {9, 4},   {10, 5},
                          {17, 127}, {18, 128}, {273, 96}, {100, 191}, {6, 192}, {7, 4999},
                          {2, 29},   {3, 167},  {4, 1234}, {11, 4000}};
    std::vector<packet> packets = noise(5000);
    for (int round = 0; round < 8; ++round)
        for (const pair& p : pairs) {
            packets.push_back(match(p.distance, p.length));
            packets.push_back(literal(static_cast<std::uint8_t>(round)));
        }
    for (const model_parameters m : {model_parameters{3, 0, 2}, model_parameters{0, 0, 4}}) {
        const auto e = encode_packets(packets, m);
        check(packets, static_cast<std::uint32_t>(e.output.size()), ok,
              static_cast<std::uint32_t>(e.output.size()), {}, m);
    }
}

TEST(Packets, BodyShorterThanFiveBytes) {
    const auto e = encode_packets(literals("AB") + std::vector{end_marker()});
    for (const std::uint32_t size : {0u, 10u})
        for (std::size_t n = 0; n < 5; ++n) {
            const std::vector<std::uint8_t> body(e.body.begin(), e.body.begin() + n);
            const decoded d = decode(body, 3, 0, 2, size);
            EXPECT_EQ(d.status, data_error) << n;
            EXPECT_EQ(d.out, std::vector<std::uint8_t>(size, 0xEE));
        }
    // Five bytes with nothing to produce: the coder starts, no bit is decoded.
    const decoded d = decode({0, 0, 0, 0, 0}, 3, 0, 2, 0);
    EXPECT_EQ(d.status, ok);
}

TEST(Packets, FirstBodyByteIsNotExamined) {
    const auto packets = noise(300) + std::vector{match(10, 50), end_marker()};
    const auto e = encode_packets(packets);
    for (const std::uint8_t first : {0x00, 0x01, 0x80, 0xFF}) {
        std::vector<std::uint8_t> body = e.body;
        body[0] = first;
        const decoded d = decode(body, 3, 0, 2, 1000);
        EXPECT_EQ(d.status, ok);
        ASSERT_EQ(d.out_pos, 350u);
        EXPECT_TRUE(std::equal(e.output.begin(), e.output.end(), d.out.begin()));
    }
}

// The final test: with the range below 2^24 after the last bit, a body cut right after its last
// byte taken is short; with one more byte (never taken) it is fine. Both ends of decoding, the
// size and the end marker, lead to it.
TEST(Packets, FinalTest) {
    for (const bool marker : {false, true}) {
        bool seen_low = false, seen_high = false;
        for (std::uint32_t n = 1; n < 200 && !(seen_low && seen_high); ++n) {
            auto packets = noise(n, n);
            if (marker) packets.push_back(end_marker());
            const encoded_body e = encode_packets(packets);
            const bool low = e.final_range < (1u << 24);
            if ((low && seen_low) || (!low && seen_high)) continue;
            (low ? seen_low : seen_high) = true;
            SCOPED_TRACE(testing::Message() << (marker ? "end marker, " : "size, ")
                                            << (low ? "range below 2^24" : "range 2^24 or more"));
            const std::uint32_t size = marker ? n + 10 : n;

            std::vector<std::uint8_t> body(e.body.begin(), e.body.begin() + e.bytes_taken);
            decoded d = decode(body, 3, 0, 2, size);
            EXPECT_EQ(d.status, low ? data_error : ok);
            EXPECT_EQ(d.out_pos, n);

            body.pop_back(); // one byte short of what the bits need
            EXPECT_EQ(decode(body, 3, 0, 2, size).status, data_error);

            body.assign(e.body.begin(), e.body.begin() + e.bytes_taken);
            body.push_back(0x5A);
            d = decode(body, 3, 0, 2, size);
            EXPECT_EQ(d.status, ok);
            EXPECT_EQ(d.out_pos, n);
            EXPECT_TRUE(std::equal(e.output.begin(), e.output.end(), d.out.begin()));

            body.insert(body.end(), {1, 2, 3, 4, 5, 6, 7, 8});
            d = decode(body, 3, 0, 2, size);
            EXPECT_EQ(d.status, ok);
            EXPECT_TRUE(std::equal(e.output.begin(), e.output.end(), d.out.begin()));
        }
        EXPECT_TRUE(seen_low && seen_high);
    }
}

TEST(Packets, WorkspaceFill) {
    struct row {
        std::uint32_t lc, lp;
    };
    for (const row r : {row{0, 0}, row{1, 2}, row{3, 0}, row{8, 4}}) {
        const std::uint32_t count = probability_count(r.lc, r.lp);
        std::vector<probability> probs(count + 1, 0xDEAD);
        const std::vector<std::uint8_t> body(5, 0);
        std::uint8_t out = 0xEE;
        const decode_request request{.body = body.data(),
                                     .body_end = body.data() + body.size(),
                                     .lc = r.lc,
                                     .lp = r.lp,
                                     .pb = 2,
                                     .size = 0,
                                     .room = kernel_room,
                                     .output = &out,
                                     .probs = probs.data()};
        EXPECT_EQ(lzma_decode_body(request).status, ok);
        EXPECT_EQ(std::count(probs.begin(), probs.end() - 1, 1024u), count);
        EXPECT_EQ(probs.back(), 0xDEADu);
    }
}

TEST(Packets, Room) {
    const auto packets = literals("ABCDEF");
    const auto e = encode_packets(packets);
    // A size at the room is decoded; one above it is refused with nothing written.
    EXPECT_EQ(decode(e.body, 3, 0, 2, 6, 6).status, ok);
    const decoded d = decode(e.body, 3, 0, 2, 6, 5);
    EXPECT_EQ(d.status, data_error);
    EXPECT_EQ(d.out_pos, 0u);
    EXPECT_EQ(d.out, std::vector<std::uint8_t>(6, 0xEE));
}

// Long runs of random valid packets, for every shape of the literal model and position state.
std::vector<packet> random_packets(std::uint32_t seed, std::size_t count) {
    std::mt19937 random(seed);
    std::vector<packet> packets = {literal(static_cast<std::uint8_t>(random()))};
    std::uint64_t out = 1;
    while (packets.size() < count) {
        const std::uint32_t choice = random() % 16;
        const std::uint32_t length = 2 + (random() % 8 == 0 ? random() % 272 : random() % 10);
        if (choice < 8) {
            packets.push_back(literal(
                static_cast<std::uint8_t>(random() % 8 == 0 ? random() : 'a' + random() % 4)));
            out += 1;
        } else if (choice < 12) {
            const std::uint32_t limit = static_cast<std::uint32_t>(out);
            const std::uint32_t distance =
                random() % 2 ? random() % std::min(limit, 16u) : random() % limit;
            packets.push_back(match(distance, length));
            out += length;
        } else if (choice < 15) {
            packets.push_back(rep(random() % 4, length));
            out += length;
        } else {
            packets.push_back(short_rep());
            out += 1;
        }
    }
    return packets;
}

TEST(Packets, RandomStreamsForEveryModelShape) {
    const model_parameters shapes[] = {{1, 2, 2}, {3, 0, 2}, {0, 0, 0}, {4, 0, 4},
                                       {8, 4, 4}, {0, 4, 1}, {8, 0, 3}};
    std::uint32_t seed = 7;
    for (const model_parameters m : shapes)
        for (const bool with_end_marker : {false, true}) {
            SCOPED_TRACE(testing::Message() << m.lc << "/" << m.lp << "/" << m.pb);
            auto packets = random_packets(++seed, 4000);
            if (with_end_marker) packets.push_back(end_marker());
            const auto e = encode_packets(packets, m);
            const auto n = static_cast<std::uint32_t>(e.output.size());
            check(packets, with_end_marker ? n + 100 : n, ok, n, {}, m,
                  with_end_marker ? n + 100 : SIZE_MAX);
        }
}

} // namespace
