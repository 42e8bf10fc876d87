// Whole files in and out, for every host program and test: read_file refuses what is not a
// regular file with one line naming it, instead of handing back a directory's empty "contents".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

using bytes = std::vector<std::uint8_t>;

// A file that cannot be read or written. what() is "cannot read 'PATH': REASON" (or write);
// reason() alone lets a tool phrase its own line around it.
class file_error : public std::runtime_error {
  public:
    file_error(const std::string& verb, const std::filesystem::path& path, std::string reason);
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// The whole of a regular file. Throws file_error for a missing file, a directory, a device, a FIFO
// (at once, without waiting for a writer) or a failed read. An empty file is read as no bytes.
bytes read_file(const std::filesystem::path& path);

// Creates or truncates path and writes data; throws file_error when that fails.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);
void write_file(const std::filesystem::path& path, std::string_view text);

} // namespace host
