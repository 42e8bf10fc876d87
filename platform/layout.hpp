// The memory layout as C++ sees it: typed constants, the eight variables of the zeroed area and
// the places that the link map fixes (carried stream, workspace). On the board those are linker
// symbols; on the host they are ordinary globals (platform/host/host_layout.cpp) that host_layout::
// place() points at a caller's buffers.
#pragma once

#include <cstdint>

#include "platform/layout.h"

constexpr std::uintptr_t load_address = LOAD_ADDRESS;
constexpr std::uint32_t kernel_room = KERNEL_ROOM;
static_assert(kernel_room == 0x1FFF000);

// The zeroed area, in this order from its start (the link map places them; startup clears them).
extern "C" {
extern std::uint32_t stream_remaining;
extern std::uintptr_t stream_cursor;
extern std::uint32_t lzma_lc;
extern std::uint32_t lzma_lp;
extern std::uint32_t lzma_pb;
extern std::uintptr_t lzma_probs;
extern std::uint32_t kernel_size;
extern std::uintptr_t kernel_load_address;
}

// The empty string that heads the text block, a whole zero word; the format engine ends every
// format with a one-character run of it.
extern "C" const char empty_string[];

#if defined(__mips__)

extern "C" const std::uint8_t carried_stream_start[];
extern "C" const std::uint8_t carried_stream_end[];
extern "C" std::uint32_t probability_workspace[];
extern "C" std::uint8_t initial_stack_pointer[];

inline const std::uint8_t* carried_stream_begin() {
    return carried_stream_start;
}
inline const std::uint8_t* carried_stream_finish() {
    return carried_stream_end;
}
inline std::uint32_t* probability_workspace_base() {
    return probability_workspace;
}
inline std::uintptr_t initial_stack_pointer_value() {
    return reinterpret_cast<std::uintptr_t>(initial_stack_pointer);
}
inline std::uintptr_t kernel_destination() {
    return load_address;
}

#else

#include <cstddef>
#include <span>

namespace host_layout {

// Where a host run of the loader's code finds what the link map places on the board. Anything
// left out stays unset: a run that needs it would fail at once.
struct places {
    std::span<const std::uint8_t> stream;  // the carried stream, header first
    std::uint32_t* workspace = nullptr;    // room for probability_count(lc, lp) words
    std::uintptr_t kernel_destination = 0; // where boot_main unpacks the kernel
    std::uintptr_t initial_stack_pointer = 0;
};

// What the firmware's load and startup leave for the loader's code, done on the host: every
// zeroed-area variable 0 and the link map's places at the caller's buffers. Every host program
// that runs the loader's code over a stream sets up through this.
void place(const places& where);

extern const std::uint8_t* carried_stream_start;
extern const std::uint8_t* carried_stream_end;
extern std::uint32_t* probability_workspace;
extern std::uintptr_t initial_stack_pointer;
extern std::uintptr_t kernel_destination;

} // namespace host_layout

inline const std::uint8_t* carried_stream_begin() {
    return host_layout::carried_stream_start;
}
inline const std::uint8_t* carried_stream_finish() {
    return host_layout::carried_stream_end;
}
inline std::uint32_t* probability_workspace_base() {
    return host_layout::probability_workspace;
}
inline std::uintptr_t initial_stack_pointer_value() {
    return host_layout::initial_stack_pointer;
}
inline std::uintptr_t kernel_destination() {
    return host_layout::kernel_destination;
}

#endif
