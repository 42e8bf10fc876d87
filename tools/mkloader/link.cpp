// The image linked by the cross toolchain (objcopy, ld, nm, objdump) run as child processes in the
// scratch folder; the link map's places read back from the linked ELF's symbol table.
#include "tools/mkloader/link.hpp"

#include <cstdio>
#include <map>
#include <string>

#include "host/elf_reader.hpp"
#include "host/files.hpp"
#include "host/process.hpp"
#include "platform/layout.h"
#include "tools/mkloader/refusal.hpp"

namespace fs = std::filesystem;

namespace mkloader {
namespace {

// Runs one tool of the cross toolchain in scratch; its stdout goes to stdout_file when one is
// given. What it says is held back: on failure it goes under mkloader's own line, so that the
// line that names the failing step comes first; after success (warnings) it is passed on as is.
void run_tool(const std::vector<std::string>& argv, const fs::path& scratch,
              const fs::path& stdout_file = {}) {
    const host::process_result run =
        host::run_process(argv, {.cwd = scratch, .stdout_file = stdout_file});
    const std::string said = run.out + run.err;
    if (!run.started)
        throw refusal("cannot run " + argv[0] + ": " + run.error +
                      "; install the cross toolchain (make setup) or set CROSS_COMPILE");
    if (run.exit_status != 0)
        throw refusal(argv[0] +
                          (run.signal == 0
                               ? " failed with exit status " + std::to_string(run.exit_status)
                               : std::string(" was killed by a signal")) +
                          (said.empty() ? "" : "; it said:"),
                      said);
    std::fputs(said.c_str(), stderr);
}

std::uint32_t symbol_value(const std::map<std::string, std::uint32_t>& symbols,
                           const std::string& name) {
    const auto found = symbols.find(name);
    if (found == symbols.end())
        throw refusal("the linked image lacks the symbol " + name +
                      "; is --link-map the loader's link map?");
    return found->second;
}

} // namespace

linked_image link_image(const std::vector<std::uint8_t>& stream, const options& o,
                        const fs::path& scratch, const link_outputs& outputs) {
    const fs::path bin = fs::absolute(outputs.bin);

    // The tools run in scratch on fixed names there, which the map and the listing then show.
    host::write_file(scratch / "carried.lzma", stream);
    run_tool({o.cross + "objcopy", "-I", "binary", "-O", "elf32-tradlittlemips", "-B", "mips",
              "--rename-section", ".data=.carried_stream,alloc,load,readonly,data,contents",
              "carried.lzma", "carried.o"},
             scratch);
    run_tool({o.cross + "ld", "-EL", "-nostdlib", "--no-undefined", "-T", fs::absolute(o.link_map),
              "-Map", fs::absolute(outputs.map), "-o", "loader.linked", fs::absolute(o.code),
              "carried.o"},
             scratch);
    run_tool({o.cross + "objcopy", "-O", "binary", "loader.linked", bin}, scratch);
    run_tool({o.cross + "nm", "-n", "loader.linked"}, scratch, fs::absolute(outputs.symbols));
    run_tool({o.cross + "objdump", "-d", "loader.linked"}, scratch, fs::absolute(outputs.listing));

    const std::vector<std::uint8_t> elf = host::read_file(scratch / "loader.linked");
    const auto symbols = host::read_elf_symbols(elf, "the linked image");
    host::write_file(outputs.linked, elf);

    linked_image result;
    result.image = host::read_file(bin);
    const std::uint32_t image_end = symbol_value(symbols, "image_end");
    const std::uint32_t code_end = symbol_value(symbols, "code_end");
    const std::uint32_t stream_start = symbol_value(symbols, "carried_stream_start");
    if (result.image.size() != image_end - LINK_BASE)
        throw refusal("the linked image is " + std::to_string(result.image.size()) +
                      " bytes but its map says " + std::to_string(image_end - LINK_BASE) +
                      "; check the link map");
    result.code_size = code_end - LINK_BASE;
    result.texts_size = stream_start - code_end;
    result.workspace = symbol_value(symbols, "probability_workspace");
    return result;
}

} // namespace mkloader
