// The tests' streams through the host's one encoder call, and the cached real kernel.
#include "tests/support/streams.hpp"

#include "host/process.hpp"
#include "lzma/stream.hpp"

std::vector<std::uint8_t> encode_lzma_alone(const std::vector<std::uint8_t>& data,
                                            const alone_options& o) {
    return host::encode_lzma_alone(data, o).stream;
}

void set_unpacked_size(std::vector<std::uint8_t>& stream, std::uint64_t size) {
    set_stream_unpacked_size(stream.data(), size);
}

std::vector<std::uint8_t> carried_stream(const std::vector<std::uint8_t>& kernel) {
    std::vector<std::uint8_t> stream = encode_lzma_alone(kernel, {.preset = 9, .extreme = true});
    if (!stream.empty()) set_unpacked_size(stream, kernel.size());
    return stream;
}

std::string test_kernel_path() {
    const host::process_result run =
        host::run_process({FETCH_TEST_KERNEL}, {.stderr_to = host::child_output::inherit});
    if (!run.succeeded()) return {};
    std::string path = run.out.substr(0, run.out.find('\n'));
    while (!path.empty() && path.back() == '\r')
        path.pop_back();
    return path;
}
