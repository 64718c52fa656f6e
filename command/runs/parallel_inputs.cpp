// Several inputs at once, each in a child process.
#include "command/runs/parallel_inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <string>

#include "common/whole_file.h"
#include "command/runs/interruption.h"
#include "command/folders/output_folder.h"
#include "command/inputs/user_paths.h"
#include "command/runs/job_record.h"
#include "command/runs/memory_budget.h"
#include "command/runs/start_limits.h"
#include "command/terminal/load_progress.h"
#include "command/terminal/command_name.h"
#include "command/terminal/fitted_line.h"

namespace {

// What a child prints beyond this is left out (its log.txt has the log in full).
constexpr std::size_t kOutputLimit = std::size_t(16) << 20;
// A result record and a progress line are far shorter.
constexpr std::size_t kStatusLimit = std::size_t(1) << 20;

struct Child {
    std::size_t input = 0;
    pid_t pid = -1;
    int fds[3] = {-1, -1, -1};  // its standard output, standard error, status lines
    std::string text[3];
    std::size_t dropped[2] = {0, 0};
    std::string state = "starting";
};

void sendStage(const std::string& what) { sendProgress(what); }

// The child's side: one input, run as in turn; its result goes to `statusFd`.
[[noreturn]] void runChild(const PlannedInput& input, RunSettings settings, const PluginLibrary& plugin,
                           const InputPrinter& print, int statusFd) {
    // One that would fit alone waits until fewer run (the parent starts it again).
    if (settings.memoryShare > 1 && !inputMemoryProblem(input, settings, settings.memoryShare).empty() &&
        inputMemoryProblem(input, settings, 1).empty()) {
        writeAllTo(statusFd, "retry memory\n");
        ::_exit(kChildCannotStart);
    }
    sendLoadProgressTo(statusFd);
    settings.progress = true;
    settings.stage = &sendStage;
    print(input, nullptr);
    InputResult result;
    const bool whole = runInput(input, settings, plugin, result) && interruptedBy() == 0;
    if (!whole) {
        errorLine(std::string("interrupted; ") +
                  (result.haveRecords ? "its folder is complete" : "nothing of " + input.label + " was kept"));
        std::fflush(stderr);
        ::_exit(128 + (interruptedBy() != 0 ? interruptedBy() : SIGTERM));
    }
    print(input, &result);
    std::fflush(stdout);
    std::fflush(stderr);
    writeAllTo(statusFd, "result\n" + encodeJobRecord(result));
    ::_exit(0);
}

bool startChild(const std::vector<PlannedInput>& inputs, std::size_t index, const RunSettings& settings,
                const PluginLibrary& plugin, const InputPrinter& print, const std::vector<Child>& running,
                Child& child) {
    int pipes[3][2];
    for (int i = 0; i < 3; ++i) {
        if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
            const int why = errno;
            for (int j = 0; j < i; ++j) ::close(pipes[j][0]), ::close(pipes[j][1]);
            errno = why;
            return false;
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const int pid = forkWatchedChild();
    if (pid == 0) {
        // Should the command die, its children put their folders back and end.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::raise(SIGTERM);
        for (const Child& other : running)
            for (int fd : other.fds) ::close(fd);
        ::dup2(pipes[0][1], STDOUT_FILENO);
        ::dup2(pipes[1][1], STDERR_FILENO);
        for (int i = 0; i < 3; ++i) ::close(pipes[i][0]);
        RunSettings mine = settings;
        mine.memoryShare = int(running.size()) + 1;
        mine.alone = false;
        runChild(inputs[index], mine, plugin, print, pipes[2][1]);
    }
    const int why = errno;
    for (int i = 0; i < 3; ++i) {
        ::close(pipes[i][1]);
        if (pid < 0) ::close(pipes[i][0]);
    }
    errno = why;
    if (pid < 0) return false;
    child.input = index;
    child.pid = pid;
    for (int i = 0; i < 3; ++i) {
        child.fds[i] = pipes[i][0];
        ::fcntl(child.fds[i], F_SETFL, ::fcntl(child.fds[i], F_GETFL) | O_NONBLOCK);
    }
    return true;
}

// The terminal's lines, one per running input, rewritten in place.
class ProgressLines {
public:
    explicit ProgressLines(bool shown) : shown_(shown) {}
    void clear() {
        if (!shown_ || lines_ == 0) return;
        std::fprintf(stderr, "\r\033[%dA\033[J", lines_);
        std::fflush(stderr);
        lines_ = 0;
    }
    void draw(const std::vector<Child>& running, const std::vector<PlannedInput>& inputs) {
        if (!shown_) return;
        // A line longer than the terminal is wide would wrap and upset the count of lines to rewrite.
        winsize size{};
        const std::size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col - 1u : 79u;
        std::string text;
        for (const Child& child : running) {
            text += fittedLine(prefixedLine(inputs[child.input].label + ": " + child.state), width) + "\n";
        }
        if (lines_ > 0 && text == drawn_) return;
        clear();
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = text;
        lines_ = int(running.size());
    }

private:
    bool shown_;
    int lines_ = 0;
    std::string drawn_;
};

// The last "progress ..." line among the status lines read so far, kept as the state.
void takeProgress(Child& child) {
    std::string& status = child.text[2];
    std::size_t start = 0;
    for (;;) {
        std::size_t end = status.find('\n', start);
        if (end == std::string::npos || status.compare(start, 7, "result\n") == 0) break;
        if (status.compare(start, 9, "progress ") == 0) child.state = status.substr(start + 9, end - start - 9);
        start = end + 1;
    }
    status.erase(0, start);
}

// Reads what is there; false once every stream of the child has ended.
bool readChild(Child& child) {
    bool open = false;
    for (int i = 0; i < 3; ++i) {
        if (child.fds[i] < 0) continue;
        char buffer[65536];
        ssize_t got = ::read(child.fds[i], buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            open = true;
            continue;
        }
        if (got <= 0) {
            ::close(child.fds[i]);
            child.fds[i] = -1;
            continue;
        }
        open = true;
        const std::size_t limit = i < 2 ? kOutputLimit : kStatusLimit;
        const std::size_t room = child.text[i].size() < limit ? limit - child.text[i].size() : 0;
        const std::size_t kept = std::size_t(got) < room ? std::size_t(got) : room;
        child.text[i].append(buffer, kept);
        if (i < 2) child.dropped[i] += std::size_t(got) - kept;
        if (i == 2) takeProgress(child);
    }
    return open;
}

// The child has ended: its output shown whole, its result taken.
// The child has ended: its output shown whole, its result taken. False when it could not start
// its threads and is to be tried again (nothing of it is shown then).
bool finishChild(Child& child, const std::vector<PlannedInput>& inputs, std::vector<InputResult>& results,
                 int& signalled) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kChildCannotStart &&
        (child.text[2].empty() || child.text[2] == "retry memory\n"))
        return false;
    for (int i = 0; i < 2; ++i) {
        std::FILE* to = i == 0 ? stdout : stderr;
        std::fwrite(child.text[i].data(), 1, child.text[i].size(), to);
        if (child.dropped[i] > 0)
            std::fprintf(to, "[%zu more bytes not shown]\n", child.dropped[i]);
        std::fflush(to);
    }
    InputResult& result = results[child.input];
    result.label = inputs[child.input].label;
    result.folder = inputs[child.input].folder;
    result.subfolder = subfolderOf(inputs[child.input]);
    const std::string& status_text = child.text[2];
    const bool decoded = status_text.compare(0, 7, "result\n") == 0 && decodeJobRecord(status_text.substr(7), result);
    if (WIFEXITED(status) && WEXITSTATUS(status) > 128) signalled = WEXITSTATUS(status) - 128;
    if (decoded) return true;
    result.status = InputStatus::error;
    result.haveRecords = false;
    result.reason = WIFSIGNALED(status) ? "its run ended by signal " + std::to_string(WTERMSIG(status))
                                        : "its run ended without a result";
    if (!WIFEXITED(status) || WEXITSTATUS(status) <= 128)
        errorLine(result.label + ": " + result.reason);
    // A child that crashed or was killed may have left its folder half written with the earlier run
    // set aside: this process holds --out and puts it back at once.
    std::string note, error;
    if (!recoverFolder(result.folder, note, error)) {
        errorLine(error);
    } else if (!note.empty()) {
        errorLine(shownPath(result.folder) + ": " + note);
    }
    return true;
}

// Records that `index` could not be started even with no other input running.
void failToStart(const std::vector<PlannedInput>& inputs, std::size_t index, int number, std::vector<InputResult>& results) {
    InputResult& result = results[index];
    result.label = inputs[index].label;
    result.folder = inputs[index].folder;
    result.subfolder = subfolderOf(inputs[index]);
    result.status = InputStatus::error;
    result.reason = "cannot start a process for it: " + startLimitText(number) + " was met even with no other input running";
    errorLine(result.label + ": " + result.reason);
}

}  // namespace

int runInParallel(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
                  int jobs, const InputPrinter& print, std::vector<InputResult>& results, const InputHooks& hooks) {
    results.assign(inputs.size(), InputResult());
    ProgressLines lines(settings.progress);
    std::vector<Child> running;
    // Inputs still to start, in order; one that met a limit goes back to the front.
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < inputs.size(); ++i) waiting.push_back(i);
    std::vector<int> loneAttempts(inputs.size(), 0);
    int signalled = 0;
    bool passedOn = false, limitTold = false;
    bool holdStarts = false;  // a child gave way to the others: none starts until one of them ends
    // A signal is noted, passed on to the children and waited out, not obeyed at once.
    ChangingOutputs changing;
    setStoppingNote(kStoppingAfterChildren);
    std::vector<bool> asked(inputs.size(), false);  // the starting hook is asked once per input
    while (!waiting.empty() || !running.empty()) {
        if (running.empty()) holdStarts = false;
        while (interruptedBy() == 0 && !holdStarts && running.size() < std::size_t(jobs) && !waiting.empty()) {
            const std::size_t index = waiting.front();
            if (!asked[index]) {
                asked[index] = true;
                if (hooks.starting && !hooks.starting(index, results[index])) {
                    waiting.pop_front();
                    continue;
                }
            }
            Child child;
            if (!startChild(inputs, index, settings, plugin, print, running, child)) {
                const int why = errno;
                if (!running.empty()) {
                    // Fewer at once: the next starts when a running one ends.
                    if (!limitTold) errorLine(startLimitText(why) + " was met; fewer inputs run at once");
                    limitTold = true;
                    break;
                }
                if (++loneAttempts[index] < kLoneStartAttempts) {
                    ::usleep(100000);
                    continue;
                }
                failToStart(inputs, index, why, results);
                if (hooks.ended) hooks.ended(index, results[index]);
                waiting.pop_front();
                continue;
            }
            running.push_back(child);
            waiting.pop_front();
        }
        if (interruptedBy() != 0 && !passedOn) {
            for (const Child& child : running) ::kill(child.pid, interruptedBy());
            passedOn = true;
            // One asked for already and waiting to be tried again is told as ended.
            for (std::size_t index : waiting)
                if (asked[index] && hooks.ended) hooks.ended(index, results[index]);
            waiting.clear();
        }
        lines.draw(running, inputs);
        std::vector<pollfd> watched;
        for (const Child& child : running)
            for (int fd : child.fds)
                if (fd >= 0) watched.push_back(pollfd{fd, POLLIN, 0});
        if (!watched.empty()) ::poll(watched.data(), nfds_t(watched.size()), 200);
        for (std::size_t i = 0; i < running.size();) {
            if (readChild(running[i])) {
                ++i;
                continue;
            }
            lines.clear();
            const std::size_t index = running[i].input;
            const bool others = running.size() > 1;
            const bool memory = running[i].text[2] == "retry memory\n";
            if (!finishChild(running[i], inputs, results, signalled)) {
                // It could not start its threads, or its memory is taken by the others: tried again,
                // once fewer run, alone if need be, before it fails.
                if (!limitTold)
                    errorLine((memory ? std::string("the memory left for several inputs at once") : startLimitText(EAGAIN)) +
                              " was met; fewer inputs run at once");
                limitTold = true;
                holdStarts = others;
                if (!others && ++loneAttempts[index] >= kLoneStartAttempts) {
                    failToStart(inputs, index, EAGAIN, results);
                    if (hooks.ended) hooks.ended(index, results[index]);
                } else if (interruptedBy() == 0) {
                    if (!others) ::usleep(100000);
                    waiting.push_front(index);
                } else if (hooks.ended) {
                    hooks.ended(index, results[index]);
                }
            } else {
                holdStarts = false;  // a slot is free again
                if (hooks.ended) hooks.ended(index, results[index]);
            }
            running.erase(running.begin() + std::ptrdiff_t(i));
        }
    }
    lines.clear();
    setStoppingNote(nullptr);
    return interruptedBy() != 0 ? interruptedBy() : signalled;
}
