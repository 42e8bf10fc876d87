// mkloader's options through the host programs' one command-line convention.
#include "tools/mkloader/options.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/command_line.hpp"

namespace fs = std::filesystem;

namespace mkloader {
namespace {

// Why the out folder cannot be used, or empty: it, or the nearest of its parents that exists, must
// be a folder that can be written in. Looks only: nothing is made or removed here, so that a bad
// --out-dir touches nothing (in particular an empty one never stands for the current folder).
std::string unusable_out_dir(const std::string& out_dir) {
    if (out_dir.empty()) return "--out-dir is empty; give the folder for the outputs";
    for (fs::path at = out_dir;; at = at.parent_path()) {
        const fs::path shown = at.empty() ? fs::path(".") : at;
        std::error_code error;
        const fs::file_status status = fs::status(shown, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(status))
                return at == fs::path(out_dir)
                           ? "--out-dir '" + out_dir + "' is a file, not a folder"
                           : "--out-dir '" + out_dir + "' lies under '" + shown.string() +
                                 "', which is a file, not a folder";
            if (::access(shown.c_str(), W_OK | X_OK) != 0)
                return "--out-dir '" + out_dir + "': cannot write in '" + shown.string() +
                       "': " + std::strerror(errno);
            return "";
        }
        if (at.empty() || at == at.parent_path()) return "";
    }
}

} // namespace

options parse_options(int argc, char** argv) {
    options o;
    host::command_line line(
        "mkloader",
        "Makes the loader's image from a kernel file (or a ready .lzma stream): the stream made "
        "with liblzma, checked with the loader's own decoder, linked with the cross toolchain "
        "and wrapped as the ELF executable the firmware loads.",
        "Outputs in the out folder: loader.elf (for the firmware), loader.bin (the raw image), "
        "loader.linked (the image as linked, with its symbols), loader.map, loader.lst and "
        "loader.sym.\n"
        "Exit status: 0 image made, 1 refused (one line on stderr, no output left), 64 usage "
        "error (an out folder that cannot be used among them), which touches nothing.");
    CLI::App& app = line.app();
    app.add_option("--kernel", o.kernel, "the kernel image to carry, compressed here")
        ->type_name("FILE");
    app.add_option("--stream", o.stream, "a ready .lzma (LZMA-alone) stream to carry")
        ->type_name("FILE.lzma");
    app.add_option("--out-dir", o.out_dir, "where the outputs go (default build)")
        ->type_name("DIR");
    host::add_number(app, "--lc", o.lc, 8, "N", "literal context bits (default 1)");
    host::add_number(app, "--lp", o.lp, 4, "N", "literal position bits (default 2)");
    host::add_number(app, "--pb", o.pb, 4, "N", "position bits (default 2)");
    host::add_number(app, "--dict", o.dict_size, 0xFFFF'FFFF, "BYTES",
                     "dictionary size (default 2 MiB)");
    host::add_number(app, "--preset", o.preset, 9, "0-9", "liblzma preset (default 9)");
    bool plain_preset = false;
    app.add_flag("--no-extreme", plain_preset, "without liblzma's extreme variant of the preset");
    host::add_number(app, "--ram-mb", o.ram_mb, 4096, "MIB",
                     "the board's RAM, which the decoder's workspace must fit (default 64)");
    app.add_flag("--unchecked", o.unchecked, "carry the stream as it is, without any check");
    app.add_flag("--quiet", o.quiet, "no progress and no summary line");
    app.add_option("--code", o.code, "the loader's code (loader-code.o of the target tree)")
        ->type_name("FILE.o");
    app.add_option("--link-map", o.link_map, "the loader's link map (loader.ld)")
        ->type_name("FILE.ld");
    app.add_option("--cross", o.cross, "the cross toolchain's prefix")->type_name("PREFIX");
    line.parse(argc, argv);
    o.extreme = !plain_preset;
    if (o.kernel.empty() == o.stream.empty())
        line.usage_error("give exactly one of --kernel and --stream");
    if (const std::string why = unusable_out_dir(o.out_dir); !why.empty()) line.usage_error(why);
    return o;
}

} // namespace mkloader
