// The kernel compressed by the host's one liblzma call, with mkloader's progress lines: on a
// terminal one line rewritten at every percent, otherwise a line at every quarter.
#include "tools/mkloader/compress.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/lzma_alone.hpp"
#include "lzma/stream.hpp"
#include "tools/mkloader/refusal.hpp"

namespace mkloader {

// Runs the encoder, turns each failure status into a thrown refusal, and patches the header with
// the real size before handing the stream back. A caller therefore gets either a finished stream
// or an exception.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& kernel, const options& o) {
    const bool on_terminal = isatty(STDERR_FILENO) != 0;
    // The lowest percent that may still be printed. It stays 0 until a line has been shown, which
    // the code after the encoding relies on.
    int next_shown = 0;
    const auto show = [&](std::size_t taken, std::size_t total) {
        const int percent = static_cast<int>(100.0 * taken / total);
        if (o.quiet || percent < next_shown) return;
        std::fprintf(stderr,
                     on_terminal ? "\rmkloader: compressing the kernel: %3d%%"
                                 : "mkloader: compressing the kernel: %3d%%\n",
                     percent);
        // Off a terminal the next quarter is due: after 30 comes (30 / 25 + 1) * 25 = 50, and
        // after 100 comes 125, so 100 is not repeated.
        next_shown = on_terminal ? percent + 1 : (percent / 25 + 1) * 25;
    };
    host::lzma_alone_result result = host::encode_lzma_alone(kernel,
                                                             {.lc = o.lc,
                                                              .lp = o.lp,
                                                              .pb = o.pb,
                                                              .dict_size = o.dict_size,
                                                              .preset = o.preset,
                                                              .extreme = o.extreme},
                                                             show);
    // Done before the switch, so that a refusal's message does not land on the progress line. In
    // quiet mode next_shown is still 0 and no newline is printed.
    if (on_terminal && next_shown > 0) std::fprintf(stderr, "\n"); // end the rewritten line
    // Every status but ok throws, so the code below the switch sees a complete stream.
    switch (result.status) {
    case host::lzma_alone_status::ok:
        break;
    case host::lzma_alone_status::unknown_preset:
        throw refusal("liblzma does not know preset " + std::to_string(o.preset));
    case host::lzma_alone_status::options_refused:
        throw refusal("liblzma cannot encode with lc " + std::to_string(o.lc) + ", lp " +
                      std::to_string(o.lp) + ", pb " + std::to_string(o.pb) +
                      " and a dictionary of " + std::to_string(o.dict_size) +
                      " bytes (it needs lc + lp <= 4 and at least 4 KiB); "
                      "choose other values or pass a ready stream with STREAM=");
    case host::lzma_alone_status::encoder_failed:
        throw refusal("liblzma failed to compress the kernel (error " +
                      std::to_string(result.liblzma_code) + ")");
    }
    // liblzma writes the all-ones "unknown" size; the loader needs the real one.
    set_stream_unpacked_size(result.stream.data(), kernel.size());
    // A member of a local is not moved implicitly on return; without std::move the whole stream
    // would be copied.
    return std::move(result.stream);
}

} // namespace mkloader
