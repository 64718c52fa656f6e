// Ctrl-C, SIGTERM and SIGHUP: the run stops as soon as what it changes on disk is whole again.
#include "command/runs/interruption.h"

#include "command/runs/start_limits.h"

#include "command/terminal/command_name.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex changing;
bool isChanging = false;
std::atomic<int> received{0};
std::atomic<const char*> stoppingNote{nullptr};
constexpr char kStoppingOnce[] = "stopping once the output folder is put back as it was";

void writeText(const char* text) {
    ssize_t written = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)written;
}
std::atomic<bool> watching{false};

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void* watch(void*) {
    watching.store(true);
    const sigset_t set = watchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        std::lock_guard<std::mutex> hold(changing);
        const bool first = received.exchange(signal) == 0;
        if (isChanging && first) {
            // Said at once: a long plug-in run may take a while to return. Nothing here allocates.
            const char* note = stoppingNote.load();
            if (::isatty(STDERR_FILENO)) writeText("\r\033[K");
            writeText(commandName());
            writeText(": interrupted; ");
            writeText(note != nullptr ? note : kStoppingOnce);
            writeText("\n");
        }
        if (!isChanging) {
            // Nothing on disk is half-changed: every finished folder is complete. On a terminal the
            // line of a load's progress is cleared first.
            const char clear[] = "\r\033[K";
            const char* line = interruptedLine();
            ssize_t written = ::isatty(STDERR_FILENO) ? ::write(STDERR_FILENO, clear, sizeof clear - 1) : 0;
            written = ::write(STDERR_FILENO, line, std::strlen(line));
            (void)written;
            ::_exit(128 + signal);
        }
    }
    return nullptr;
}

// Returns once the watcher runs. Starting a thread allocates (the sanitizers' set-up of a thread
// does, for one): a fork while it does would give the child an allocator lock that no thread of
// the child holds, and the child's first allocation would wait for ever.
bool startWatcher() {
    watching.store(false);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &watch, nullptr) != 0) return false;
    pthread_detach(thread);
    while (!watching.load()) ::sched_yield();
    return true;
}

}  // namespace

bool startInterruptionWatch() {
    // A reader that goes away (`| head`) must not end the run in the middle of a folder.
    ::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, reported like any other failed
    // write, instead of killing the run in the middle of a folder.
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t set = watchedSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    return startWatcher();
}

int interruptedBy() { return received.load(); }

void setStoppingNote(const char* note) { stoppingNote.store(note); }

int forkWatchedChild() {
    // Held across fork: the child's copy of the lock is then its own to release.
    std::unique_lock<std::mutex> hold(changing);
    const pid_t pid = ::fork();
    if (pid != 0) return int(pid);
    isChanging = false;
    stoppingNote.store(nullptr);
    hold.unlock();
    if (!startWatcher()) ::_exit(kChildCannotStart);  // the parent tries it again once a slot is free
    return 0;
}

ChangingOutputs::ChangingOutputs() {
    std::lock_guard<std::mutex> hold(changing);
    isChanging = true;
}

ChangingOutputs::~ChangingOutputs() {
    std::lock_guard<std::mutex> hold(changing);
    isChanging = false;
}
