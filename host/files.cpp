// Whole-file reads and writes through POSIX calls, so that every failure has its errno.
#include "host/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

file_error::file_error(const std::string& verb, const std::filesystem::path& path,
                       std::string reason)
    : std::runtime_error("cannot " + verb + " '" + path.string() + "': " + reason),
      reason_(std::move(reason)) {}

namespace {

// Closes the descriptor however the function returns.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

bytes read_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; it has no effect on a regular
    // file, and anything else is refused below.
    descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) throw file_error("read", path, std::strerror(errno));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) throw file_error("read", path, std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw file_error("read", path, "it is a directory, not a file");
    if (!S_ISREG(status.st_mode)) throw file_error("read", path, "it is not a regular file");

    // Read into the size that fstat gave; the file may still grow or shrink while it is read, so
    // the end is where read() says it is. Past the expected size a small buffer probes for more,
    // so that the usual read never grows (and copies) the whole vector.
    bytes data(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    for (;;) {
        std::uint8_t probe[4096];
        const bool room = done < data.size();
        const ssize_t got = room ? ::read(file.fd, data.data() + done, data.size() - done)
                                 : ::read(file.fd, probe, sizeof probe);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw file_error("read", path, std::strerror(errno));
        if (got == 0) break;
        if (!room) data.insert(data.end(), probe, probe + got);
        done += static_cast<std::size_t>(got);
    }
    data.resize(done);
    return data;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
    descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (file.fd < 0) throw file_error("write", path, std::strerror(errno));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(file.fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) throw file_error("write", path, std::strerror(errno));
        done += static_cast<std::size_t>(put);
    }
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) throw file_error("write", path, std::strerror(errno));
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace host
