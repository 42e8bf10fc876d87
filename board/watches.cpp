// The violation record and the forbidden-read and forbidden-write watches.
#include "board/watches.hpp"

#include <algorithm>

#include "board/memory_map.hpp"

namespace board {

// Counts and records violations, and decides which accesses touch forbidden memory. hooks gives
// the coarse ranges to watch; first_forbidden then makes the exact test, since a hook's early
// start also catches harmless neighbours. Both must treat the KSEG0 and KSEG1 aliases alike.
void violation_log::report(violation_kind kind, std::uint32_t address, std::uint32_t pc) {
    result_.violation_count++;
    if (result_.violations.size() < max_recorded_events)
        result_.violations.push_back({kind, address, pc});
}

namespace {

bool in_one_window(const address_range& range) {
    return unmapped_segment(range.begin) && unmapped_segment(range.end - 1);
}

} // namespace

std::vector<watch_hook> watches::hooks() const {
    std::vector<watch_hook> hooks;
    for (bool store : {false, true}) {
        for (const address_range& range : store ? config_.forbid_write : config_.forbid_read) {
            if (range.end <= range.begin) continue;
            hooks.push_back({store, range.begin >= 3 ? range.begin - 3 : 0, range.end});
            if (in_one_window(range)) {
                std::uint32_t begin = range.begin ^ window_bit;
                // The last byte is flipped, not the exclusive end: an end of 0xA0000000 has last
                // byte 0x9FFFFFFF, which becomes 0xBFFFFFFF and so gives 0xC0000000.
                hooks.push_back(
                    {store, begin >= 3 ? begin - 3 : 0, ((range.end - 1) ^ window_bit) + 1});
            }
        }
    }
    return hooks;
}

std::optional<std::uint32_t> watches::first_forbidden(bool store, std::uint32_t address,
                                                      unsigned size) const {
    for (const address_range& range : store ? config_.forbid_write : config_.forbid_read) {
        for (std::uint32_t alias : {0u, window_bit}) {
            if (alias && !in_one_window(range)) continue;
            std::uint64_t begin = range.begin ^ alias,
                          end = std::uint64_t{(range.end - 1) ^ alias} + 1;
            // The sum is 64-bit so that an access at the top of the address space cannot wrap.
            if (address < end && std::uint64_t{address} + size > begin)
                return std::max<std::uint32_t>(address, static_cast<std::uint32_t>(begin));
        }
    }
    return std::nullopt;
}

} // namespace board
