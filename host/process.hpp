// Runs a child program from an argument vector, with no shell between (so no quoting), and hands
// back its exit status and what it wrote. Used by mkloader for the cross toolchain and by the tests
// to drive the host programs from outside.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host {

enum class child_output {
    capture, // collected into process_result::out or ::err
    inherit, // the caller's own stdout or stderr
};

struct process_options {
    // The folder the child starts in; empty: the caller's.
    std::filesystem::path cwd{};
    // When not empty, the child's stdout goes to this file, created or truncated.
    std::filesystem::path stdout_file{};
    child_output stdout_to = child_output::capture; // when there is no stdout_file
    child_output stderr_to = child_output::capture;
};

struct process_result {
    bool started = false; // false: the program could not be run at all (see error)
    int exit_status = -1; // its exit status, or -1 when a signal ended it
    int signal = 0;       // the signal that ended it, or 0
    std::string out, err; // the captured output
    std::string error;    // why it did not start

    bool succeeded() const { return started && exit_status == 0; }
};

// argv[0] is looked up on PATH unless it holds a '/'. The child's stdin is /dev/null.
process_result run_process(const std::vector<std::string>& argv,
                           const process_options& options = {});

} // namespace host
