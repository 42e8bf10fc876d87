// The host's stand-in for what the link map places on the board: the zeroed-area variables as
// ordinary globals and the places of the carried stream and the workspace, which host_layout::
// place() points at a caller's buffers.
#include "platform/layout.hpp"

extern "C" {
std::uint32_t stream_remaining;
std::uintptr_t stream_cursor;
std::uint32_t lzma_lc;
std::uint32_t lzma_lp;
std::uint32_t lzma_pb;
std::uintptr_t lzma_probs;
std::uint32_t kernel_size;
std::uintptr_t kernel_load_address;
}

extern "C" const char empty_string[4] = {0, 0, 0, 0};

namespace host_layout {

const std::uint8_t* carried_stream_start;
const std::uint8_t* carried_stream_end;
std::uint32_t* probability_workspace;
std::uintptr_t initial_stack_pointer;
std::uintptr_t kernel_destination;

namespace {

// What startup does to the zeroed area on the board: every variable 0.
void clear_zeroed_area() {
    stream_remaining = 0;
    stream_cursor = 0;
    lzma_lc = lzma_lp = lzma_pb = 0;
    lzma_probs = 0;
    kernel_size = 0;
    kernel_load_address = 0;
}

} // namespace

void place(const places& where) {
    clear_zeroed_area();
    carried_stream_start = where.stream.data();
    carried_stream_end = where.stream.data() + where.stream.size();
    probability_workspace = where.workspace;
    kernel_destination = where.kernel_destination;
    initial_stack_pointer = where.initial_stack_pointer;
}

} // namespace host_layout
