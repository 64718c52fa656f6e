// Other programs, run without a shell.
#include "command/datasets/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Looks programs up on the PATH and runs them with both output streams captured. runProgram
// connects the child to two pipes, drains them together until both close, and then collects its
// exit status. Draining both at once matters, since a child blocked on one full pipe would never
// finish the other.
extern char** environ;

namespace {

constexpr std::size_t kOutputLimit = std::size_t(1) << 20;

}  // namespace

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison includes the end, so a trailing colon gives one last empty entry: "/bin:"
    // yields "/bin" and then ".", as an empty entry means the current folder.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

int runProgram(const std::vector<std::string>& argv, std::string& output, std::string& errors) {
    output.clear();
    errors.clear();
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return -1;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    // The pointers refer into `words`, which must stay unchanged until the spawn; `argv` needs at
    // least one word.
    for (std::string& word : words) pointers.push_back(&word[0]);
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&output, &errors};
    int open = spawned == 0 ? 2 : 0;
    // End of file arrives only because the parent's copies of the write ends were closed above.
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can be waited for alone.
                fds[i].fd = -1;
                --open;
                continue;
            }
            // Text past the bound is read and dropped, so the child never blocks on a full pipe.
            // The last piece kept may overshoot the bound by less than 4096 bytes.
            if (texts[i]->size() < kOutputLimit) texts[i]->append(buffer, std::size_t(got));
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
