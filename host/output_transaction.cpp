// The output transaction (see output_transaction.hpp).
#include "host/output_transaction.hpp"

#include <system_error>

#include "host/files.hpp"

namespace fs = std::filesystem;

namespace host {

output_transaction::~output_transaction() {
    if (!committed_) abandon();
}

fs::path output_transaction::add(const fs::path& target) {
    for (const output& o : outputs_)
        if (o.target == target) return o.temporary;
    const fs::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".partial");
    std::error_code ignored;
    fs::remove(temporary, ignored);
    outputs_.push_back({target, temporary});
    return temporary;
}

namespace {

// A device, a FIFO or a socket at the target: a rename would put a plain file in its place (a
// root user's /dev/null among them), and an abandoned run would remove it.
bool is_special(const fs::path& target) {
    std::error_code ignored;
    const fs::file_status status = fs::symlink_status(target, ignored);
    return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status) &&
           !fs::is_symlink(status);
}

} // namespace

fs::path output_transaction::reserve(const fs::path& target) {
    const fs::path temporary = add(target);
    try {
        std::error_code ignored;
        if (fs::is_directory(target, ignored))
            throw file_error("write", target, "it is a directory, not a file");
        if (is_special(target)) throw file_error("write", target, "it is not a regular file");
        try {
            write_file(temporary, std::string_view());
        } catch (const file_error& error) {
            throw file_error("write", target, error.reason());
        }
    } catch (const file_error&) {
        release();
        throw;
    }
    return temporary;
}

void output_transaction::write(const fs::path& target, std::span<const std::uint8_t> data) {
    if (is_special(target)) throw file_error("write", target, "it is not a regular file");
    const fs::path temporary = add(target);
    try {
        write_file(temporary, data);
    } catch (const file_error& error) {
        throw file_error("write", target, error.reason());
    }
}

void output_transaction::write(const fs::path& target, std::string_view text) {
    write(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void output_transaction::commit() {
    for (const output& o : outputs_) {
        std::error_code error;
        fs::rename(o.temporary, o.target, error);
        if (error) {
            const file_error failure("write", o.target, error.message());
            abandon(); // forgets o too
            throw failure;
        }
    }
    committed_ = true;
}

void output_transaction::release() noexcept {
    for (const output& o : outputs_) {
        std::error_code ignored;
        fs::remove(o.temporary, ignored);
    }
    outputs_.clear();
}

void output_transaction::abandon() noexcept {
    for (const output& o : outputs_) {
        std::error_code ignored;
        fs::remove(o.temporary, ignored);
        const fs::file_status status = fs::symlink_status(o.target, ignored);
        if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(o.target, ignored);
    }
    outputs_.clear();
}

} // namespace host
