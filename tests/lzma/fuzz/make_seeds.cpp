// Writes the fuzzer's seed corpus: small valid and broken streams from the packet encoder and
// from liblzma, one file each, into the directory given.
#include <lzma.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/lzma/packet_encoder.hpp"

namespace {

// Each call takes the next number from the caller's counter, so the files run seed-0, seed-1 and
// on without clashes; an empty vector still uses up a number and leaves an empty file.
void write(const std::string& dir, int& n, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(dir + "/seed-" + std::to_string(n++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Returns an empty vector when liblzma refuses the options or does not reach the end of the
// stream.
std::vector<std::uint8_t> liblzma_stream(const std::string& text, std::uint32_t lc,
                                         std::uint32_t lp, std::uint32_t pb) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6)) return {};
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    options.dict_size = 1u << 16;
    lzma_stream strm = LZMA_STREAM_INIT;
    // Twice the text plus 1024 leaves space for the header and for text that does not shrink; if
    // it were too small, lzma_code would not return LZMA_STREAM_END and the result would be empty.
    std::vector<std::uint8_t> out(text.size() * 2 + 1024);
    if (lzma_alone_encoder(&strm, &options) != LZMA_OK) return {};
    strm.next_in = reinterpret_cast<const std::uint8_t*>(text.data());
    strm.avail_in = text.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    out.resize(ret == LZMA_STREAM_END ? strm.total_out : 0);
    lzma_end(&strm);
    if (out.empty()) return out;
    // liblzma's .lzma encoder marks the size as unknown, so the real one is written over it, low
    // byte first, after the properties byte and the four dictionary bytes.
    for (int i = 0; i < 8; ++i)
        out[5 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(text.size()) >> (8 * i));
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 3;
    }
    const std::string dir = argv[1];
    int n = 0;
    // The third and fourth rows are the broken ones: they reach back before the first byte of
    // output.
    const std::vector<std::vector<packet>> rows = {
        {literal('A'), literal('B'), literal('C'), match(2, 5), end_marker()},
        {literal('A'), short_rep(), rep(1, 7), rep(3, 20), match(0, 273)},
        {literal('x'), match(0xFFFFFFFE, 2)},
        {short_rep()},
        {literal(0), literal(0xFF), match(1, 200), literal(7), rep(2, 3), end_marker(273)},
    };
    for (const model_parameters m : {model_parameters{3, 0, 2}, model_parameters{1, 2, 2},
                                     model_parameters{0, 0, 0}, model_parameters{8, 4, 4}})
        for (const auto& packets : rows) {
            const encoded_body e = encode_packets(packets, m);
            write(dir, n, lzma_file(e.body, m, e.output.size()));
            // This size is above the fuzz target's room of 1 << 16, so the seed leads to its check
            // that nothing is written.
            write(dir, n, lzma_file(e.body, m, 0xFFFFFFFF));
        }
    const std::string text =
        "The loader unpacks the kernel into memory, makes the caches agree and starts it. "
        "The loader unpacks the kernel into memory, makes the caches agree and starts it.\n";
    write(dir, n, liblzma_stream(text, 3, 0, 2));
    write(dir, n, liblzma_stream(text, 1, 2, 2));
    // liblzma takes lc + lp up to 4 only, which 0 + 4 just meets; the run of one letter gives long
    // repeats.
    write(dir, n, liblzma_stream(std::string(3000, 'z') + text, 0, 4, 4));
    return 0;
}
