// The LZMA decoder. boot_main calls lzma_decode_buffer once, after an accepted header; it reads
// the zeroed-area variables and hands them to lzma_decode_body, the decoder proper, which takes
// every input explicitly. lzma-decode, mkloader, the benchmark and the tests call
// lzma_decode_body directly, so they all run the one decoder that the board runs.
#pragma once

#include <cstdint>

#include "lzma/probabilities.hpp"
#include "platform/layout.hpp"

enum class decode_status : std::uint32_t { ok, data_error };

// How the pass takes the bits that no branch predictor can guess: a literal's, a distance's slot
// and its four lowest. With arms, each outcome of a bit has its own branch arm; on MIPS a branch
// costs its one instruction, so the board decodes this way. With selects, each value that the bit
// decides is picked by a conditional move; on an x86-64 host a mispredicted branch costs about 15
// cycles and a move one. Every other bit takes arms in both shapes, and the two shapes give the
// same result for every input.
enum class bit_shape { arms, selects };

#if defined(__mips__)
constexpr bit_shape native_bit_shape = bit_shape::arms;
#else
constexpr bit_shape native_bit_shape = bit_shape::selects;
#endif

// Everything one decoding pass needs. The output buffer is also the dictionary: matches read
// earlier output where it lies, so it must hold size bytes (fewer are written when an end marker
// comes first). probs must hold probability_count(lc, lp) words; the pass fills them itself.
struct decode_request {
    const std::uint8_t* body;     // the first byte after the 13-byte header
    const std::uint8_t* body_end; // the first address after the body
    std::uint32_t lc;             // 0-8
    std::uint32_t lp;             // 0-4
    std::uint32_t pb;             // 0-4
    std::uint32_t size;           // the header's unpacked size (low half): bytes to produce
    std::uint32_t room;           // the largest size the output can take; a larger one is refused
    std::uint8_t* output;
    probability* probs;
};

struct decode_result {
    decode_status status;
    // Output bytes written, ok or not: size when the size ended decoding, possibly fewer when the
    // end marker did; after a data error, the bytes that stood before the failing packet.
    std::uint32_t out_pos;
};

// One pass over the body. A size above room is a data error before anything is touched; a body
// that runs out, a distance reaching back before the first output byte, and a range below 2^24
// with the body used up at the end are data errors too. No byte at or past body_end is read and
// none at or past output + size is written. Runs in the machine's own bit shape.
decode_result lzma_decode_body(const decode_request& request);

#if !defined(__mips__)
// The same pass in either shape: the host's tests and fuzzer hold the board's shape to the same
// results as the host's own.
decode_result lzma_decode_body_shaped(const decode_request& request, bit_shape shape);
#endif

// The pass that the zeroed area describes once stream_read_header has accepted a header: the body
// from stream_cursor to stream_cursor + stream_remaining, lc, lp, pb and kernel_size, into output
// with the given workspace and room. The boot and the host tools build their pass the same way.
inline decode_request request_from_header(std::uint8_t* output, probability* probs,
                                          std::uint32_t room) {
    const auto* const body = reinterpret_cast<const std::uint8_t*>(stream_cursor);
    return {
        .body = body,
        .body_end = body + stream_remaining,
        .lc = lzma_lc,
        .lp = lzma_lp,
        .pb = lzma_pb,
        .size = kernel_size,
        .room = room,
        .output = output,
        .probs = probs,
    };
}

// The boot's decoder: the body from stream_cursor to stream_cursor + stream_remaining, lc, lp, pb
// and kernel_size from the zeroed area, output at kernel_load_address, room KERNEL_ROOM. Sets
// lzma_probs to the workspace and writes no other variable.
decode_status lzma_decode_buffer();
