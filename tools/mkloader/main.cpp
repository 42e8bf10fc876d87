// mkloader: one command from a kernel file (or a ready .lzma stream) to build/loader.elf. It makes
// the carried stream with liblzma, checks it with the loader's own decoder, links the image with
// the cross toolchain and wraps it as the ELF executable that the firmware loads. Every refusal is
// one line and leaves no output file behind.
#include <lzma.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "lzma/probabilities.hpp"
#include "lzma/stream.hpp"
#include "platform/layout.h"
#include "tools/mkloader/elf_image.hpp"
#include "tools/mkloader/toolchain.hpp"
#include "tools/mkloader/verify.hpp"

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

struct options {
    std::string kernel;
    std::string stream;
    std::string out_dir = "build";
    std::string code = MKLOADER_DEFAULT_CODE;
    std::string link_map = MKLOADER_DEFAULT_LINK_MAP;
    std::string cross = MKLOADER_DEFAULT_CROSS;
    std::uint32_t lc = 1, lp = 2, pb = 2;
    std::uint32_t dict_size = 2u << 20;
    std::uint32_t preset = 9;
    bool extreme = true;
    std::uint32_t ram_mb = 64;
    bool unchecked = false;
    bool quiet = false;
};

const char* const output_names[] = {"loader.elf", "loader.bin", "loader.map", "loader.lst",
                                    "loader.sym"};
fs::path work_dir;
fs::path out_dir;

void remove_outputs() {
    std::error_code ignored;
    if (!work_dir.empty()) fs::remove_all(work_dir, ignored);
    for (const char* name : output_names)
        fs::remove(out_dir / name, ignored);
}

[[noreturn]] void refuse(const std::string& line) {
    std::fprintf(stderr, "mkloader: %s\n", line.c_str());
    remove_outputs();
    std::exit(1);
}

[[noreturn]] void usage(const std::string& line) {
    std::fprintf(stderr,
                 "mkloader: %s\n"
                 "usage: mkloader (--kernel FILE | --stream FILE.lzma) [--out-dir DIR]\n"
                 "       [--lc N] [--lp N] [--pb N] [--dict BYTES] [--preset 0-9] [--no-extreme]\n"
                 "       [--ram-mb MIB] [--unchecked] [--quiet]\n"
                 "       [--code loader-code.o] [--link-map loader.ld] [--cross PREFIX]\n",
                 line.c_str());
    std::exit(2);
}

std::uint32_t parse_number(const std::string& flag, const char* text, std::uint32_t max) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > max)
        usage(flag + " takes a number from 0 to " + std::to_string(max) + ", not '" + text + "'");
    return static_cast<std::uint32_t>(value);
}

options parse(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(flag + " needs a value");
            return argv[++i];
        };
        if (flag == "--kernel")
            o.kernel = value();
        else if (flag == "--stream")
            o.stream = value();
        else if (flag == "--out-dir")
            o.out_dir = value();
        else if (flag == "--code")
            o.code = value();
        else if (flag == "--link-map")
            o.link_map = value();
        else if (flag == "--cross")
            o.cross = value();
        else if (flag == "--lc")
            o.lc = parse_number(flag, value(), 8);
        else if (flag == "--lp")
            o.lp = parse_number(flag, value(), 4);
        else if (flag == "--pb")
            o.pb = parse_number(flag, value(), 4);
        else if (flag == "--dict")
            o.dict_size = parse_number(flag, value(), 0xFFFFFFFF);
        else if (flag == "--preset")
            o.preset = parse_number(flag, value(), 9);
        else if (flag == "--no-extreme")
            o.extreme = false;
        else if (flag == "--ram-mb")
            o.ram_mb = parse_number(flag, value(), 4096);
        else if (flag == "--unchecked")
            o.unchecked = true;
        else if (flag == "--quiet")
            o.quiet = true;
        else
            usage("unknown option '" + flag + "'");
    }
    if (o.kernel.empty() == o.stream.empty()) usage("give exactly one of --kernel and --stream");
    return o;
}

bytes read_file(const std::string& path, const char* what, const char* remedy) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        refuse(std::string("cannot read ") + what + " '" + path + "': " + std::strerror(errno) +
               "; " + remedy);
    bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) refuse(std::string("error reading ") + what + " '" + path + "'");
    return data;
}

void write_file(const fs::path& path, const bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) refuse("cannot write '" + path.string() + "': " + std::strerror(errno));
}

void put_le(bytes& data, std::size_t offset, std::uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i)
        data[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Compresses the kernel into a .lzma stream with the loader's properties, showing progress, and
// records the real size in the header (the encoder writes the all-ones "unknown" size).
bytes compress(const bytes& kernel, const options& o) {
    lzma_options_lzma lzma_options;
    if (lzma_lzma_preset(&lzma_options, o.preset | (o.extreme ? LZMA_PRESET_EXTREME : 0)))
        refuse("liblzma does not know preset " + std::to_string(o.preset));
    lzma_options.lc = o.lc;
    lzma_options.lp = o.lp;
    lzma_options.pb = o.pb;
    lzma_options.dict_size = o.dict_size;

    lzma_stream encoder = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&encoder, &lzma_options) != LZMA_OK)
        refuse("liblzma cannot encode with lc " + std::to_string(o.lc) + ", lp " +
               std::to_string(o.lp) + ", pb " + std::to_string(o.pb) + " and a dictionary of " +
               std::to_string(o.dict_size) +
               " bytes (it needs lc + lp <= 4 and at least 4 KiB); "
               "choose other values or pass a ready stream with STREAM=");

    const bool on_terminal = isatty(STDERR_FILENO) != 0;
    bytes stream(kernel.size() / 2 + 4096);
    encoder.next_out = stream.data();
    encoder.avail_out = stream.size();
    constexpr std::size_t chunk = 256 * 1024;
    std::size_t fed = 0;
    int next_shown = 0; // without a terminal, a line at every quarter
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        if (encoder.avail_in == 0 && fed < kernel.size()) {
            encoder.next_in = kernel.data() + fed;
            encoder.avail_in = std::min(chunk, kernel.size() - fed);
            fed += encoder.avail_in;
        }
        if (encoder.avail_out == 0) {
            const std::size_t used = stream.size();
            stream.resize(used * 2);
            encoder.next_out = stream.data() + used;
            encoder.avail_out = stream.size() - used;
        }
        result = lzma_code(&encoder, fed == kernel.size() ? LZMA_FINISH : LZMA_RUN);
        const int percent = static_cast<int>(100.0 * (fed - encoder.avail_in) / kernel.size());
        if (!o.quiet && percent >= next_shown) {
            std::fprintf(stderr,
                         on_terminal ? "\rmkloader: compressing the kernel: %3d%%"
                                     : "mkloader: compressing the kernel: %3d%%\n",
                         percent);
            next_shown = on_terminal ? percent + 1 : (percent / 25 + 1) * 25;
        }
    }
    if (!o.quiet && on_terminal) std::fprintf(stderr, "\n");
    const std::size_t produced = encoder.total_out;
    lzma_end(&encoder);
    if (result != LZMA_STREAM_END)
        refuse("liblzma failed to compress the kernel (error " + std::to_string(result) + ")");
    stream.resize(produced);
    put_le(stream, 5, kernel.size(), 8);
    return stream;
}

// The header's 64-bit unpacked size, little-endian at offset 5; the stream holds the header.
std::uint64_t header_size(const bytes& stream) {
    std::uint64_t size = 0;
    for (unsigned i = 0; i < 8; ++i)
        size |= std::uint64_t{stream[5 + i]} << (8 * i);
    return size;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Checks what the loader itself would check or rely on, before anything is linked.
void check_stream(bytes& stream, const bytes* kernel, const options& o, const std::string& name) {
    if (stream.size() <= stream_header_size)
        refuse(name + " is " + std::to_string(stream.size()) +
               " bytes, too short for a .lzma header and body; give a complete .lzma stream");
    const std::uint8_t properties = stream[0];
    if (properties >= properties_limit)
        refuse(name + " starts with properties byte " + std::to_string(properties) +
               " (225 or more names no lc/lp/pb) and the loader would halt; is it a .lzma "
               "(LZMA-alone) stream?");
    std::uint64_t size = header_size(stream);

    if (size == ~std::uint64_t{0}) {
        // The size is unknown: the stream ends with an end marker. Decode it to learn the size.
        const stream_check found = find_unpacked_size(stream);
        if (!found.ok)
            refuse(name + " records no size and the loader's decoder cannot decode it within the " +
                   std::to_string(KERNEL_ROOM) +
                   " bytes below the link base; give a valid, "
                   "smaller stream");
        size = found.produced;
        put_le(stream, 5, size, 8);
        if (!o.quiet)
            std::fprintf(stderr,
                         "mkloader: %s records no size; carrying it with its real size %llu\n",
                         name.c_str(), static_cast<unsigned long long>(size));
    }
    if (size > KERNEL_ROOM)
        refuse(name + " unpacks to " + std::to_string(size) + " bytes, more than the " +
               std::to_string(KERNEL_ROOM) + " (" + hex(KERNEL_ROOM) +
               ") that fit between 0x80001000 and the loader; the kernel is too large");

    const stream_check decoded = check_with_loader_decoder(stream, kernel);
    if (!decoded.ok)
        refuse("the loader's decoder finds a data error in " + name +
               "; the image would halt at boot: re-encode the kernel");
    if (kernel != nullptr && !decoded.matches)
        refuse("the loader's decoder does not give back the kernel's bytes from " + name +
               "; this is a bug: report it with the kernel file");
}

struct link_result {
    bytes image;
    std::uint32_t code_size = 0, texts_size = 0, workspace = 0;
};

std::uint32_t symbol_value(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string value, kind, symbol;
        if (fields >> value >> kind >> symbol && symbol == name)
            return static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    }
    refuse("the linked image lacks the symbol " + name + "; is --link-map the loader's link map?");
}

link_result link_image(const bytes& stream, const options& o) {
    const auto tool = [&](std::vector<std::string> argv, const std::string& capture = "") {
        std::string error;
        if (!run_tool(argv, capture, work_dir, error)) refuse(error);
    };
    write_file(work_dir / "carried.lzma", stream);
    tool({o.cross + "objcopy", "-I", "binary", "-O", "elf32-tradlittlemips", "-B", "mips",
          "--rename-section", ".data=.carried_stream,alloc,load,readonly,data,contents",
          "carried.lzma", "carried.o"});
    tool({o.cross + "ld", "-EL", "-nostdlib", "--no-undefined", "-T", fs::absolute(o.link_map),
          "-Map", "loader.map", "-o", "loader.linked", fs::absolute(o.code), "carried.o"});
    tool({o.cross + "objcopy", "-O", "binary", "loader.linked", "loader.bin"});
    tool({o.cross + "nm", "-n", "loader.linked"}, "loader.sym");
    tool({o.cross + "objdump", "-d", "loader.linked"}, "loader.lst");

    std::ifstream sym_file(work_dir / "loader.sym");
    const std::string symbols((std::istreambuf_iterator<char>(sym_file)),
                              std::istreambuf_iterator<char>());
    link_result result;
    result.image = read_file((work_dir / "loader.bin").string(), "the linked image", "");
    const std::uint32_t image_end = symbol_value(symbols, "image_end");
    const std::uint32_t code_end = symbol_value(symbols, "code_end");
    const std::uint32_t stream_start = symbol_value(symbols, "carried_stream_start");
    if (result.image.size() != image_end - LINK_BASE)
        refuse("the linked image is " + std::to_string(result.image.size()) +
               " bytes but its map says " + std::to_string(image_end - LINK_BASE) +
               "; check the link map");
    result.code_size = code_end - LINK_BASE;
    result.texts_size = stream_start - code_end;
    result.workspace = symbol_value(symbols, "probability_workspace");
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const options o = parse(argc, argv);
    out_dir = o.out_dir;
    std::error_code error;
    fs::create_directories(out_dir, error);
    if (error)
        refuse("cannot create the output folder '" + out_dir.string() + "': " + error.message());
    work_dir = out_dir / ".mkloader-work";
    fs::remove_all(work_dir, error);
    fs::create_directories(work_dir, error);
    if (error) refuse("cannot create '" + work_dir.string() + "': " + error.message());

    bytes kernel;
    bytes stream;
    std::string name;
    if (!o.kernel.empty()) {
        name = "the stream made from '" + o.kernel + "'";
        kernel = read_file(o.kernel, "kernel file", "check the path given as KERNEL=");
        if (kernel.empty())
            refuse("kernel file '" + o.kernel + "' is empty; give the kernel image to carry");
        if (kernel.size() > KERNEL_ROOM)
            refuse("kernel file '" + o.kernel + "' is " + std::to_string(kernel.size()) +
                   " bytes, more than the " + std::to_string(KERNEL_ROOM) + " (" +
                   hex(KERNEL_ROOM) +
                   ") that fit between 0x80001000 and the loader; the kernel is too large");
        stream = compress(kernel, o);
    } else {
        name = "stream '" + o.stream + "'";
        stream = read_file(o.stream, "stream file", "check the path given as STREAM=");
        if (stream.empty()) refuse("stream file '" + o.stream + "' is empty; give a .lzma stream");
    }

    if (o.unchecked) {
        std::fprintf(stderr,
                     "mkloader: warning: carrying %s exactly as it is, unchecked; the "
                     "loader may halt at boot\n",
                     name.c_str());
    } else {
        check_stream(stream, o.kernel.empty() ? nullptr : &kernel, o, name);
    }

    const link_result linked = link_image(stream, o);
    if (!o.unchecked) {
        const auto [lc, lp, pb] = split_properties(stream[0]);
        const std::uint64_t workspace_end =
            linked.workspace + std::uint64_t{sizeof(probability)} * probability_count(lc, lp);
        const std::uint64_t ram_end = 0x80000000ull + (std::uint64_t{o.ram_mb} << 20);
        if (workspace_end > ram_end)
            refuse("with lc " + std::to_string(lc) + " and lp " + std::to_string(lp) +
                   " the decoder's workspace would end at " + hex(workspace_end) +
                   ", past the board's " + std::to_string(o.ram_mb) +
                   " MiB of RAM; use a smaller lc + lp or set RAM_MB to the board's RAM");
    }

    write_file(work_dir / "loader.elf", elf::wrap_image(linked.image, LOAD_ADDRESS));
    for (const char* output : output_names) {
        fs::rename(work_dir / output, out_dir / output, error);
        if (error) refuse("cannot write '" + (out_dir / output).string() + "': " + error.message());
    }
    fs::remove_all(work_dir, error);

    if (!o.quiet) {
        std::printf("mkloader: %s: image %zu bytes (code %u, texts %u, stream %zu)",
                    (out_dir / "loader.elf").c_str(), linked.image.size(), linked.code_size,
                    linked.texts_size, stream.size());
        // An unchecked stream may be too short for a header or carry invalid properties.
        if (stream.size() >= stream_header_size && stream[0] < properties_limit) {
            const auto [lc, lp, pb] = split_properties(stream[0]);
            std::printf(", kernel %u bytes, lc %u lp %u pb %u",
                        static_cast<std::uint32_t>(header_size(stream)), lc, lp, pb);
        }
        std::printf("\n");
    }
    return 0;
}
