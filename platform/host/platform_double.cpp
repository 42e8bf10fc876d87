// The definitions behind the host branch of platform/hw.hpp, and the recording that tests read
// through platform_double.hpp. The UART it models is the console's (console/uart.h).
#include "platform/host/platform_double.hpp"

#include <map>

#include "console/uart.h"
#include "platform/hw.hpp"

namespace platform_double {
namespace {

constexpr std::uintptr_t uart_thr = UART_BASE + UART_THR;
constexpr std::uintptr_t uart_lsr = UART_BASE + UART_LSR;
constexpr std::uint32_t lsr_idle = LSR_THRE | LSR_TEMT;
constexpr std::uint32_t lsr_busy = LSR_THRE; // the shift register is still sending

struct state {
    std::vector<access> log;
    std::string transcript;
    std::map<std::uintptr_t, std::uint32_t> registers;
    unsigned busy_reads_after_store = 0;
    unsigned busy_reads_left = 0;
};

state& current() {
    static state the_state;
    return the_state;
}

void record(access_kind kind, std::uintptr_t address = 0, std::uint32_t value = 0) {
    current().log.push_back({kind, address, value});
}

} // namespace

void reset() {
    current() = state{};
}

void set_busy_reads_after_store(unsigned reads) {
    current().busy_reads_after_store = reads;
}

void make_transmitter_busy(unsigned reads) {
    current().busy_reads_left = reads;
}

const std::vector<access>& accesses() {
    return current().log;
}

const std::string& transcript() {
    return current().transcript;
}

std::size_t count(access_kind kind) {
    std::size_t n = 0;
    for (const access& a : current().log)
        n += a.kind == kind;
    return n;
}

std::size_t count(access_kind kind, std::uintptr_t address) {
    std::size_t n = 0;
    for (const access& a : current().log)
        n += a.kind == kind && a.address == address;
    return n;
}

outcome run_until_stop(const std::function<void()>& body) {
    try {
        body();
    } catch (const stop& s) {
        return {s.how, s.kernel};
    }
    return {ending::returned, {}};
}

} // namespace platform_double

using platform_double::access_kind;

std::uint32_t mmio_read32(std::uintptr_t address) {
    auto& s = platform_double::current();
    std::uint32_t value;
    if (address == platform_double::uart_lsr) {
        value = s.busy_reads_left > 0 ? platform_double::lsr_busy : platform_double::lsr_idle;
        if (s.busy_reads_left > 0) --s.busy_reads_left;
    } else {
        const auto found = s.registers.find(address);
        value = found == s.registers.end() ? 0 : found->second;
    }
    platform_double::record(access_kind::mmio_read, address, value);
    return value;
}

void mmio_write32(std::uintptr_t address, std::uint32_t value) {
    auto& s = platform_double::current();
    platform_double::record(access_kind::mmio_write, address, value);
    if (address == platform_double::uart_thr) {
        s.transcript.push_back(static_cast<char>(value & 0xFF));
        s.busy_reads_left = s.busy_reads_after_store;
    } else {
        s.registers[address] = value;
    }
}

void host_cache_line(unsigned op, std::uintptr_t address) {
    platform_double::record(access_kind::cache_line, address, op);
}

void spin_forever() {
    platform_double::record(access_kind::spin);
    throw platform_double::stop{platform_double::ending::spun, {}};
}

void enter_kernel(std::uintptr_t entry, std::uintptr_t stack_pointer, std::uint32_t a0,
                  std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
    platform_double::record(access_kind::enter_kernel, entry);
    throw platform_double::stop{platform_double::ending::entered_kernel,
                                {entry, stack_pointer, a0, a1, a2, a3}};
}
