// boot_main: the loader's one sequence of work, entered from startup at the link base. Banner,
// stream header, decode, cache maintenance over the kernel, hand-over; every failure ends in
// system_halt. Only this file prints and halts: the decoder just reports.
#include "start/boot.hpp"

#include "console/console.hpp"
#include "lzma/decoder.hpp"
#include "lzma/stream.hpp"
#include "platform/hw.hpp"
#include "platform/layout.hpp"

void system_halt() {
    console_printf("\nSystem halted!\n");
    spin_forever();
}

extern "C" void boot_main(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3) {
    console_printf("\n\nBrimvex kernel loader for MIPS based SoC\n");
    console_printf("Built for the MT7621: unpacks the kernel and starts it\n");
    kernel_load_address = kernel_destination();

    if (stream_read_header() == header_status::properties_incorrect) {
        console_printf("Incorrect LZMA stream properties!\n");
        system_halt();
    }

    console_printf("Decompressing kernel... ");
    if (lzma_decode_buffer() == decode_status::data_error) {
        console_printf("failed, ");
        console_printf("data error!\n");
        system_halt();
    }
    console_printf("done!\n");

    // The range is the header's size even when an end marker came first: the kernel owns all of
    // it from now on.
    const std::uintptr_t entry = kernel_load_address;
    cache_sync_range(entry, kernel_size);

    console_printf("Starting kernel at %08x...\n\n", static_cast<std::uint32_t>(entry));
    enter_kernel(entry, initial_stack_pointer_value(), a0, a1, a2, a3);
}
