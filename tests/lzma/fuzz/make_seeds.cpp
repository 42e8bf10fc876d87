// Writes the fuzzer's seed corpus: small valid and broken streams from the packet encoder and
// from liblzma, one file each, into the directory given.
#include <cstdio>
#include <string>

#include "host/files.hpp"
#include "host/lzma_alone.hpp"
#include "lzma/stream.hpp"
#include "tests/lzma/packet_encoder.hpp"

namespace {

// Taking n by reference numbers the files in one sequence across all calls: main's 4 models times
// 5 rows times 2 sizes give seed-0 to seed-39, and the three liblzma streams follow as seed-40 to
// seed-42.
void write(const std::string& dir, int& n, const std::vector<std::uint8_t>& bytes) {
    host::write_file(dir + "/seed-" + std::to_string(n++), bytes);
}

// liblzma's stream of text with a 64 KiB dictionary and its real size; empty if liblzma refuses.
std::vector<std::uint8_t> liblzma_stream(const std::string& text, std::uint32_t lc,
                                         std::uint32_t lp, std::uint32_t pb) {
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    std::vector<std::uint8_t> out =
        host::encode_lzma_alone(data, {.lc = lc, .lp = lp, .pb = pb, .dict_size = 1u << 16}).stream;
    // The size is patched into the header in place, so an empty vector, which has no header bytes,
    // must be skipped.
    if (!out.empty()) set_stream_unpacked_size(out.data(), text.size());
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
    // Distances count from zero: match(2, 5) after A, B, C reaches three bytes back and yields
    // ABCAB. The third and fourth rows refer to bytes before the start of the output.
    const std::vector<std::vector<packet>> rows = {
        {literal('A'), literal('B'), literal('C'), match(2, 5), end_marker()},
        {literal('A'), short_rep(), rep(1, 7), rep(3, 20), match(0, 273)},
        {literal('x'), match(0xFFFFFFFE, 2)},
        {short_rep()},
        {literal(0), literal(0xFF), match(1, 200), literal(7), rep(2, 3), end_marker(273)},
    };
    // The last model has lc + lp = 12; liblzma takes at most 4, so only the packet encoder can
    // supply it.
    for (const model_parameters m : {model_parameters{3, 0, 2}, model_parameters{1, 2, 2},
                                     model_parameters{0, 0, 0}, model_parameters{8, 4, 4}})
        for (const auto& packets : rows) {
            const encoded_body e = encode_packets(packets, m);
            write(dir, n, lzma_file(e.body, m, e.output.size()));
            // This size exceeds the fuzz target's 64 KiB room, where it accepts only data_error at
            // position 0.
            write(dir, n, lzma_file(e.body, m, 0xFFFFFFFF));
        }
    const std::string text =
        "The loader unpacks the kernel into memory, makes the caches agree and starts it. "
        "The loader unpacks the kernel into memory, makes the caches agree and starts it.\n";
    write(dir, n, liblzma_stream(text, 3, 0, 2));
    write(dir, n, liblzma_stream(text, 1, 2, 2));
    write(dir, n, liblzma_stream(std::string(3000, 'z') + text, 0, 4, 4));
    return 0;
}
