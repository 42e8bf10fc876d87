// lzma-decode STREAM [-o OUT] [--room BYTES]: runs the loader's header step and decoder, the very
// sources that the board runs, over a .lzma file, and says in one line what the loader would
// make of it. Exit status: 0 ok, 1 data error, 2 properties incorrect, 3 usage or I/O error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_data_error = 1;
constexpr int exit_properties_incorrect = 2;
constexpr int exit_usage = 3;

int usage(const char* message) {
    if (message) std::fprintf(stderr, "lzma-decode: %s\n", message);
    std::fprintf(stderr,
                 "usage: lzma-decode STREAM [-o OUT] [--room BYTES]\n"
                 "  decodes a .lzma stream as the loader would; --room (default 0x%X) is\n"
                 "  the largest unpacked size accepted\n",
                 kernel_room);
    return exit_usage;
}

bool parse_number(const char* text, std::uint32_t& value) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull || text[0] == '-')
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    std::uint32_t room = kernel_room;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--room") {
            if (i + 1 == argc) return usage((arg + " needs a value").c_str());
            const char* value = argv[++i];
            if (arg == "-o")
                output = value;
            else if (!parse_number(value, room))
                return usage("--room takes a byte count up to 0xFFFFFFFF (decimal or 0x hex)");
        } else if (arg == "-h" || arg == "--help") {
            usage(nullptr);
            return exit_ok;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (input) {
            return usage("one STREAM only");
        } else {
            input = argv[i];
        }
    }
    if (!input) return usage("no STREAM given");

    std::ifstream file(input, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "lzma-decode: cannot open %s: %s\n", input, std::strerror(errno));
        return exit_usage;
    }
    const std::vector<std::uint8_t> stream((std::istreambuf_iterator<char>(file)), {});
    if (file.bad()) {
        std::fprintf(stderr, "lzma-decode: cannot read %s\n", input);
        return exit_usage;
    }
    if (stream.size() <= stream_header_size) {
        std::printf("data error: %zu bytes is no longer than the 13-byte header, so there is no "
                    "body\n",
                    stream.size());
        return exit_data_error;
    }
    if (stream.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "lzma-decode: %s is larger than a 32-bit loader can carry\n", input);
        return exit_usage;
    }

    host_layout::carried_stream_start = stream.data();
    host_layout::carried_stream_end = stream.data() + stream.size();
    if (stream_read_header() == header_status::properties_incorrect) {
        std::printf("properties incorrect: properties byte %u is 225 or more (kernel_size %u)\n",
                    stream[0], kernel_size);
        return exit_properties_incorrect;
    }

    // The output takes the size only when the decoder will accept it; otherwise it refuses the
    // stream before writing anything.
    const std::uint32_t capacity = kernel_size <= room ? kernel_size : 0;
    std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[capacity ? capacity : 1]);
    std::unique_ptr<probability[]> probs(new (std::nothrow)
                                             probability[probability_count(lzma_lc, lzma_lp)]);
    if (!out || !probs) {
        std::fprintf(stderr, "lzma-decode: not enough memory for %u output bytes\n", capacity);
        return exit_usage;
    }
    const decode_result result =
        lzma_decode_body(request_from_header(out.get(), probs.get(), room));
    const char* why = "";
    if (result.status == decode_status::data_error && kernel_size > room)
        why = ": the size exceeds the room";
    if (result.status == decode_status::ok)
        std::printf("ok: %u bytes (kernel_size %u, lc %u, lp %u, pb %u)\n", result.out_pos,
                    kernel_size, lzma_lc, lzma_lp, lzma_pb);
    else
        std::printf("data error after %u bytes%s (kernel_size %u, lc %u, lp %u, pb %u)\n",
                    result.out_pos, why, kernel_size, lzma_lc, lzma_lp, lzma_pb);
    if (result.status != decode_status::ok) return exit_data_error;

    if (output) {
        std::ofstream out_file(output, std::ios::binary | std::ios::trunc);
        out_file.write(reinterpret_cast<const char*>(out.get()), result.out_pos);
        out_file.close();
        if (!out_file) {
            std::fprintf(stderr, "lzma-decode: cannot write %s: %s\n", output,
                         std::strerror(errno));
            return exit_usage;
        }
    }
    return exit_ok;
}
