// The outputs of one run, made all or not at all: each is written to a temporary beside its target
// (".NAME.partial" in the same folder, so the rename cannot cross file systems), commit() renames
// them into place, and a transaction that ends uncommitted removes its temporaries and its targets,
// so that a failed run leaves neither new nor stale outputs behind. mkloader, lzma-decode and
// mt7621-board write every output through one.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace host {

class output_transaction {
  public:
    output_transaction() = default;
    output_transaction(const output_transaction&) = delete;
    output_transaction& operator=(const output_transaction&) = delete;
    ~output_transaction();

    // Registers target as an output and returns the temporary to make it in (for a program that
    // writes the file itself). Any leftover temporary of an earlier run is removed; a target
    // already registered keeps its temporary.
    std::filesystem::path add(const std::filesystem::path& target);

    // add(target), then makes its temporary, empty, at once: a target that is a folder, a device, a
    // FIFO or a socket, or a folder that cannot be written in, shows before any work is done.
    // Throws host::file_error, and then forgets every output without touching a target (nothing has
    // been made that they would be stale against), so that a program can refuse a bad path and
    // leave everything as it was.
    std::filesystem::path reserve(const std::filesystem::path& target);

    // add(target), then the whole of data into its temporary; throws host::file_error, also for a
    // target that is a device, a FIFO or a socket.
    void write(const std::filesystem::path& target, std::span<const std::uint8_t> data);
    void write(const std::filesystem::path& target, std::string_view text);

    // Renames every temporary onto its target. A temporary that is missing or cannot be renamed
    // throws host::file_error, and then nothing of the transaction is left.
    void commit();

    // Removes every temporary and forgets every output, leaving each target as it was: for a run
    // refused before it made anything.
    void release() noexcept;

    // Removes every temporary and every target that is a file or a symbolic link (never a folder,
    // a device, a FIFO or a socket standing where a target should be); what the destructor does
    // when not committed.
    void abandon() noexcept;

  private:
    struct output {
        std::filesystem::path target;
        std::filesystem::path temporary;
    };
    std::vector<output> outputs_;
    bool committed_ = false;
};

} // namespace host
