// The loader's link map against layouts it must refuse: the preprocessed map of the target tree,
// with one placement changed, linked by the cross linker with the loader's code and a stand-in
// stream, as the build's link check links it.
#include <gtest/gtest.h>

#include <string>

#include "host/files.hpp"
#include "host/process.hpp"

namespace {

const std::string target_dir = LOADER_TARGET_DIR;

// Links with the map text; the linker's exit status and its messages.
host::process_result link_with(const std::string& map_text, const std::string& name) {
    const std::string map = testing::TempDir() + name + ".ld";
    host::write_file(map, std::string_view(map_text));
    return host::run_process({std::string(CROSS_COMPILE) + "ld", "-EL", "-nostdlib",
                              "--no-undefined", "-T", map, "-o", testing::TempDir() + name + ".elf",
                              target_dir + "/loader-code.o", target_dir + "/link-check.lzma.o"});
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the map no longer holds: " << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(LinkMap, RefusesAWorkspaceBelowTheStacksTop) {
    const host::bytes bytes = host::read_file(target_dir + "/loader.ld");
    const std::string map(bytes.begin(), bytes.end());
    const host::process_result as_is = link_with(map, "link_map_as_is");
    EXPECT_TRUE(as_is.succeeded()) << as_is.err;

    for (const char* placement : {"stack_top - 4", "stack_top - 16", "zeroed_area_end"}) {
        SCOPED_TRACE(placement);
        const host::process_result overlapping =
            link_with(replaced(map, "probability_workspace = stack_top;",
                               std::string("probability_workspace = ") + placement + ";"),
                      "link_map_overlapping");
        EXPECT_FALSE(overlapping.succeeded());
        EXPECT_NE(overlapping.err.find(
                      "the probability workspace must start at or above the stack's top"),
                  std::string::npos)
            << overlapping.err;
    }
}

} // namespace
