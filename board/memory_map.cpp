// The board's RAM, reserved from the host and filled with its recognisable pattern or a word.
#include "board/memory_map.hpp"

#include <sys/mman.h>

#include <cstdio>

namespace board {

std::string hex(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

ram_buffer::ram_buffer(std::size_t size, std::optional<std::uint32_t> fill) : size_(size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw board_error("cannot reserve " + std::to_string(size >> 20) +
                          " MiB for the board's RAM; give --ram less");
    bytes_ = static_cast<std::uint8_t*>(memory);
    // Fresh anonymous memory is zero already: a zero fill needs no pass.
    if (fill == 0u) return;
    for (std::uint32_t address = 0; address < size; address += 4) {
        std::uint32_t word = ram_fill_word(fill, address);
        std::memcpy(bytes_ + address, &word, 4);
    }
}

ram_buffer::~ram_buffer() {
    munmap(bytes_, size_);
}

} // namespace board
