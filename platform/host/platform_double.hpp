// The host's stand-in for platform/hw.hpp, for every test that runs loader code on the host. It
// keeps a log of every hardware access in order, models the UART's two registers (the bytes
// stored to THR are the console transcript), and turns spin_forever and enter_kernel into a stop
// that the test sees as the result of run_until_stop.
//
// How a test drives it:
//   platform_double::reset();                             // a fresh UART and an empty log
//   platform_double::set_busy_reads_after_store(3);       // optional: a slow transmitter
//   auto end = platform_double::run_until_stop([] { console_printf("hi\n"); });
//   EXPECT_EQ(end.how, platform_double::ending::returned);
//   EXPECT_EQ(platform_double::transcript(), "hi\n\r");
//
// The stops are C++ exceptions of platform_double::stop, thrown by spin_forever and enter_kernel
// and caught by run_until_stop; they unwind through the loader's code, which the host builds with
// the host's usual exception support (only the board's build has -fno-exceptions). A stop outside
// run_until_stop reaches GoogleTest as an uncaught exception, which fails the test.
// The state is global and not thread-safe: call reset() at the start of each test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform_double {

enum class access_kind {
    mmio_read,   // address, the value returned
    mmio_write,  // address, the value stored
    cache_line,  // address, value = the cache op (Hit_Writeback_Inv_D or Hit_Invalidate_I)
    spin,        // spin_forever; address and value 0
    enter_kernel // address = the entry, value 0; the rest is in outcome::kernel
};

struct access {
    access_kind kind;
    std::uintptr_t address;
    std::uint32_t value;
    bool operator==(const access&) const = default;
};

// What enter_kernel was given.
struct kernel_entry {
    std::uintptr_t entry = 0;
    std::uintptr_t stack_pointer = 0;
    std::uint32_t a0 = 0, a1 = 0, a2 = 0, a3 = 0;
    bool operator==(const kernel_entry&) const = default;
};

enum class ending { returned, spun, entered_kernel };

struct outcome {
    ending how;
    kernel_entry kernel; // meaningful only when how is ending::entered_kernel
};

// Thrown by spin_forever and enter_kernel; tests normally see it only through run_until_stop.
struct stop {
    ending how;
    kernel_entry kernel;
};

// Forgets the log and the transcript, and restores the UART (always empty, no busy reads) and the
// other registers (all 0) to their defaults.
void reset();

// The line status register reads 0x60 (holding register and transmitter empty) when idle. After
// each store to THR, the next reads status bit 6 clear, as 0x20 (holding register empty, shift
// register still busy), so that code waiting on the wrong bit shows.
void set_busy_reads_after_store(unsigned reads);
// The next reads report busy from now on, as if a character were still being sent.
void make_transmitter_busy(unsigned reads);

// Every access since reset(), in order.
const std::vector<access>& accesses();
// The low 8 bits of every store to the UART's THR, in order.
const std::string& transcript();
// How many logged accesses are of kind (and, when given, at address).
std::size_t count(access_kind kind);
std::size_t count(access_kind kind, std::uintptr_t address);

// Runs body and tells how it ended: it returned, it reached spin_forever, or it reached
// enter_kernel (with the arguments it was given).
outcome run_until_stop(const std::function<void()>& body);

} // namespace platform_double
