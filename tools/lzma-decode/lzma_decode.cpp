// lzma-decode STREAM [-o OUT] [--room BYTES]: runs the loader's header step and decoder, the very
// sources that the board runs, over a .lzma file, and says in one line what the loader would
// make of it. Exit status: 0 ok, 1 data error, 2 properties incorrect, 3 a file that cannot be read
// or written, 64 usage error. The outcome is the loader's; an end marker before the declared size,
// which the loader does not notice, adds one line on stderr.
#include <sys/mman.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/command_line.hpp"
#include "host/files.hpp"
#include "host/output_transaction.hpp"
#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.hpp"

namespace {

// The output, which is also the decoder's dictionary: anonymous memory in 2 MiB pages where the
// kernel gives them, so that a 16 MB kernel costs a few page faults instead of thousands.
class output_buffer {
  public:
    explicit output_buffer(std::size_t size) : size_(size ? size : 1) {
        void* memory =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        bytes_ = static_cast<std::uint8_t*>(memory);
        madvise(memory, size_, MADV_HUGEPAGE); // a hint: without it, ordinary pages serve
    }
    ~output_buffer() {
        if (bytes_) munmap(bytes_, size_);
    }
    output_buffer(const output_buffer&) = delete;
    output_buffer& operator=(const output_buffer&) = delete;
    std::uint8_t* get() const { return bytes_; }

  private:
    std::size_t size_;
    std::uint8_t* bytes_ = nullptr;
};

constexpr int exit_ok = 0;
constexpr int exit_data_error = 1;
constexpr int exit_properties_incorrect = 2;
constexpr int exit_file_error = 3;

} // namespace

int main(int argc, char** argv) {
    std::string input;
    std::string output;
    std::uint32_t room = kernel_room;
    char default_room[16];
    std::snprintf(default_room, sizeof default_room, "0x%X", kernel_room);
    host::command_line line(
        "lzma-decode",
        "Decodes a .lzma stream as the loader would, with the loader's own header step and "
        "decoder, and says in one line what the loader would make of it.",
        "An end marker before the declared size adds one line on stderr; the outcome stays the "
        "loader's.\n"
        "Exit status: 0 ok, 1 data error, 2 properties incorrect, 3 a file that cannot be read or "
        "written, 64 usage error.");
    CLI::App& app = line.app();
    app.add_option("STREAM", input, "the .lzma (LZMA-alone) stream")->required();
    app.add_option("-o", output, "write the decoded bytes to OUT")->type_name("OUT");
    host::add_number(app, "--room", room, 0xFFFF'FFFF, "BYTES",
                     std::string("the largest unpacked size accepted (default ") + default_room +
                         ")");
    line.parse(argc, argv);

    std::vector<std::uint8_t> stream;
    try {
        stream = host::read_file(input);
    } catch (const host::file_error& error) {
        std::fprintf(stderr, "lzma-decode: cannot open %s: %s\n", input.c_str(),
                     error.reason().c_str());
        return exit_file_error;
    }
    // The output's temporary is made before decoding, so that a path that cannot be written is
    // refused before any work. Only a decoded stream's bytes are committed; any other ending
    // leaves what was at the path as it was.
    host::output_transaction outputs;
    struct release_at_exit {
        host::output_transaction& outputs;
        ~release_at_exit() { outputs.release(); }
    } release{outputs};
    if (!output.empty()) {
        try {
            outputs.reserve(output);
        } catch (const host::file_error& error) {
            std::fprintf(stderr, "lzma-decode: cannot write %s: %s\n", output.c_str(),
                         error.reason().c_str());
            return exit_file_error;
        }
    }

    if (stream.size() <= stream_header_size) {
        std::printf("data error: %zu bytes is no longer than the 13-byte header, so there is no "
                    "body\n",
                    stream.size());
        return exit_data_error;
    }
    if (stream.size() > 0xFFFFFFFFu) {
        std::fprintf(stderr, "lzma-decode: %s is larger than a 32-bit loader can carry\n",
                     input.c_str());
        return exit_file_error;
    }

    host_layout::place({.stream = stream});
    if (stream_read_header() == header_status::properties_incorrect) {
        std::printf("properties incorrect: properties byte %u is 225 or more (kernel_size %u)\n",
                    stream[0], kernel_size);
        return exit_properties_incorrect;
    }

    // The output takes the size only when the decoder will accept it; otherwise it refuses the
    // stream before writing anything.
    const std::uint32_t capacity = kernel_size <= room ? kernel_size : 0;
    const output_buffer out(capacity);
    std::unique_ptr<probability[]> probs(new (std::nothrow)
                                             probability[probability_count(lzma_lc, lzma_lp)]);
    if (!out.get() || !probs) {
        std::fprintf(stderr, "lzma-decode: not enough memory for %u output bytes\n", capacity);
        return exit_file_error;
    }
    const decode_result result =
        lzma_decode_body(request_from_header(out.get(), probs.get(), room));
    const char* why = "";
    if (result.status == decode_status::data_error && kernel_size > room)
        why = ": the size exceeds the room";
    if (result.status == decode_status::ok) {
        std::printf("ok: %u bytes (kernel_size %u, lc %u, lp %u, pb %u)\n", result.out_pos,
                    kernel_size, lzma_lc, lzma_lp, lzma_pb);
        std::fflush(stdout);
        // The end marker before the size is plain from this decode; data that goes on past the
        // size would take a second decode, and mkloader refuses it at build time anyway.
        if (result.out_pos < kernel_size)
            std::fprintf(stderr,
                         "lzma-decode: the sizes disagree: the header declares %u bytes, the end "
                         "marker comes after %u\n",
                         kernel_size, result.out_pos);
    } else
        std::printf("data error after %u bytes%s (kernel_size %u, lc %u, lp %u, pb %u)\n",
                    result.out_pos, why, kernel_size, lzma_lc, lzma_lp, lzma_pb);
    if (result.status != decode_status::ok) return exit_data_error;

    if (!output.empty()) {
        try {
            outputs.write(output, std::span<const std::uint8_t>(out.get(), result.out_pos));
            outputs.commit();
        } catch (const host::file_error& error) {
            std::fprintf(stderr, "lzma-decode: cannot write %s: %s\n", output.c_str(),
                         error.reason().c_str());
            return exit_file_error;
        }
    }
    return exit_ok;
}
