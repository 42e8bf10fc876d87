// posix_spawnp wrapper used by mkloader to link the image with the cross toolchain.
#include "tools/mkloader/toolchain.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

// Starts one child process with the caller's environment, blocks until it ends, and turns a failed
// start or a bad ending into one line in error, which stays untouched on success.
extern char** environ;

bool run_tool(const std::vector<std::string>& argv, const std::string& stdout_path,
              const std::string& cwd, std::string& error) {
    // These pointers borrow argv's strings, and argv needs at least the program name because
    // args[0] is what gets looked up.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so changing folder first makes a relative stdout_path
    // resolve inside cwd.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (!stdout_path.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // The error number is returned, not left in errno.
    const int spawn_error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        error = "cannot run " + argv[0] + ": " + std::strerror(spawn_error) +
                "; install the cross toolchain (make setup) or set CROSS_COMPILE";
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before the child ends, so EINTR retries.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error = argv[0] + (WIFEXITED(status)
                           ? " failed with exit status " + std::to_string(WEXITSTATUS(status))
                           : std::string(" was killed by a signal"));
    return false;
}
