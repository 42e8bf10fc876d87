// cache_sync_range: the cache maintenance that boot_main applies over the unpacked kernel.
#include "platform/hw.hpp"
#include "start/boot.hpp"

void cache_sync_range(std::uintptr_t start, std::uint32_t length) {
    if (length == 0) return;
    constexpr std::uintptr_t line_mask = ~std::uintptr_t{CACHE_LINE_SIZE - 1};
    const std::uintptr_t last_line = (start + length - 1) & line_mask;
    // The instruction line is invalidated only after its data line is written back, or the
    // kernel could fetch stale bytes from memory.
    for (std::uintptr_t line = start & line_mask;; line += CACHE_LINE_SIZE) {
        cache_line<Hit_Writeback_Inv_D>(line);
        cache_line<Hit_Invalidate_I>(line);
        if (line == last_line) break;
    }
}
