// mkloader: one command from a kernel file (or a ready .lzma stream) to build/loader.elf. It makes
// the carried stream with liblzma (compress.cpp), checks it with the loader's own decoder
// (verify.cpp), links the image with the cross toolchain (link.cpp) and wraps it as the ELF
// executable that the firmware loads (elf_writer.cpp). Every output goes through one transaction:
// every refusal is one line and leaves no output file behind, neither new nor old; an out folder
// that cannot be used is a usage error found before anything in it is touched.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/command_line.hpp"
#include "host/files.hpp"
#include "host/output_transaction.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.h"
#include "tools/mkloader/compress.hpp"
#include "tools/mkloader/elf_writer.hpp"
#include "tools/mkloader/link.hpp"
#include "tools/mkloader/options.hpp"
#include "tools/mkloader/refusal.hpp"
#include "tools/mkloader/verify.hpp"

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace mkloader {
namespace {

// The folder of intermediate files, inside the out folder; gone however the run ends.
class scratch_folder {
  public:
    explicit scratch_folder(fs::path path) : path_(std::move(path)) {
        std::error_code error;
        fs::remove_all(path_, error);
        fs::create_directories(path_, error);
        if (error) throw refusal("cannot create '" + path_.string() + "': " + error.message());
    }
    ~scratch_folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

bytes read_input(const std::string& path, const char* what, const char* remedy) {
    try {
        return host::read_file(path);
    } catch (const host::file_error& error) {
        throw refusal(std::string("cannot read ") + what + " '" + path + "': " + error.reason() +
                      "; " + remedy);
    }
}

void print_summary(const fs::path& elf, const linked_image& linked, const bytes& stream) {
    std::printf("mkloader: %s: image %zu bytes (code %u, texts %u, stream %zu)", elf.c_str(),
                linked.image.size(), linked.code_size, linked.texts_size, stream.size());
    // An unchecked stream may be too short for a header or carry invalid properties.
    if (stream.size() >= stream_header_size && stream[0] < properties_limit) {
        const auto [lc, lp, pb] = split_properties(stream[0]);
        std::printf(", kernel %u bytes, lc %u lp %u pb %u",
                    static_cast<std::uint32_t>(stream_unpacked_size(stream.data())), lc, lp, pb);
    }
    std::printf("\n");
}

void make_image(const options& o) {
    const fs::path out_dir = o.out_dir;
    std::error_code error;
    fs::create_directories(out_dir, error);
    if (error)
        throw unusable_out_dir("cannot create the output folder '" + out_dir.string() +
                               "': " + error.message());
    // Every output is reserved first (its temporary made), so that an out folder that cannot be
    // written shows before anything in it is touched, and a refusal at any later step removes an
    // earlier run's image too.
    host::output_transaction outputs;
    const fs::path elf = out_dir / "loader.elf";
    link_outputs made;
    try {
        outputs.reserve(elf);
        made = {
            .linked = outputs.reserve(out_dir / "loader.linked"),
            .bin = outputs.reserve(out_dir / "loader.bin"),
            .map = outputs.reserve(out_dir / "loader.map"),
            .listing = outputs.reserve(out_dir / "loader.lst"),
            .symbols = outputs.reserve(out_dir / "loader.sym"),
        };
    } catch (const host::file_error& failure) {
        throw unusable_out_dir(failure.what());
    }
    const scratch_folder scratch(out_dir / ".mkloader-work");

    bytes kernel;
    bytes stream;
    std::string name;
    if (!o.kernel.empty()) {
        name = "the stream made from '" + o.kernel + "'";
        kernel = read_input(o.kernel, "kernel file", "check the path given as KERNEL=");
        if (kernel.empty())
            throw refusal("kernel file '" + o.kernel +
                          "' is empty; give the kernel image to carry");
        check_kernel_size("kernel file '" + o.kernel + "'", kernel.size());
        stream = compress(kernel, o);
    } else {
        name = "stream '" + o.stream + "'";
        stream = read_input(o.stream, "stream file", "check the path given as STREAM=");
        if (stream.empty())
            throw refusal("stream file '" + o.stream + "' is empty; give a .lzma stream");
    }

    if (o.unchecked)
        std::fprintf(stderr,
                     "mkloader: warning: carrying %s exactly as it is, unchecked; the "
                     "loader may halt at boot\n",
                     name.c_str());
    else
        check_stream(stream, o.kernel.empty() ? nullptr : &kernel, o, name);

    const linked_image linked = link_image(stream, o, scratch.path(), made);
    if (!o.unchecked) check_workspace(stream, linked.workspace, o);

    outputs.write(elf, elf::wrap_image(linked.image, LOAD_ADDRESS));
    outputs.commit();
    if (!o.quiet) print_summary(elf, linked, stream);
}

} // namespace
} // namespace mkloader

int main(int argc, char** argv) {
    const mkloader::options o = mkloader::parse_options(argc, argv);
    try {
        mkloader::make_image(o);
    } catch (const mkloader::unusable_out_dir& error) {
        std::fprintf(stderr, "mkloader: %s; see mkloader --help\n", error.what());
        return host::exit_usage;
    } catch (const mkloader::refusal& error) {
        std::fprintf(stderr, "mkloader: %s\n", error.what());
        // A failed tool's own lines, set off under the refusal that names it.
        std::string said = error.tool_output;
        if (!said.empty() && said.back() != '\n') said += '\n';
        for (std::size_t at = 0; at < said.size();) {
            const std::size_t end = said.find('\n', at);
            std::fprintf(stderr, "    %.*s\n", static_cast<int>(end - at), said.data() + at);
            at = end + 1;
        }
        return 1;
    } catch (const std::exception& error) {
        // A file that could not be read or written (host::file_error) or an ELF that could not be
        // read back (host::elf_error).
        std::fprintf(stderr, "mkloader: %s\n", error.what());
        return 1;
    }
    return 0;
}
