// The child-process runner (see process.hpp): posix_spawnp, with pipes for the captured streams
// drained together through poll(), so that a child filling one pipe cannot block on it while the
// other is being read.
#include "host/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace host {
namespace {

struct pipe_pair {
    int read_end = -1, write_end = -1;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        read_end = fds[0];
        write_end = fds[1];
        return true;
    }
    void close_write() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
    ~pipe_pair() {
        close_write();
        if (read_end >= 0) ::close(read_end);
    }
};

// Reads both pipes (those in use) until each reaches end of file.
void drain(pipe_pair& out, std::string& out_text, pipe_pair& err, std::string& err_text) {
    pollfd fds[2];
    std::string* texts[2];
    int count = 0;
    if (out.read_end >= 0) {
        fds[count] = {out.read_end, POLLIN, 0};
        texts[count++] = &out_text;
    }
    if (err.read_end >= 0) {
        fds[count] = {err.read_end, POLLIN, 0};
        texts[count++] = &err_text;
    }
    int open = count;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < count; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i].fd = -1; // poll() skips a negative descriptor
                --open;
            }
        }
    }
}

} // namespace

process_result run_process(const std::vector<std::string>& argv, const process_options& options) {
    process_result result;
    if (argv.empty()) {
        result.error = "no program given";
        return result;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pipe_pair out, err;
    const bool capture_out =
        options.stdout_file.empty() && options.stdout_to == child_output::capture;
    const bool capture_err = options.stderr_to == child_output::capture;
    if ((capture_out && !out.open()) || (capture_err && !err.open())) {
        result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    if (!options.stdout_file.empty())
        posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (capture_out)
        posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    if (capture_err) posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);

    pid_t pid = 0;
    const int spawn_error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    out.close_write();
    err.close_write();
    if (spawn_error != 0) {
        result.error = std::strerror(spawn_error);
        return result;
    }
    result.started = true;
    drain(out, result.out, err, result.err);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace host
