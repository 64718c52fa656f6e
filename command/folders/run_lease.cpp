// Leases on run folders.
#include "command/folders/run_lease.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "command/datasets/program_run.h"
#include "command/runs/interruption.h"
#include "command/terminal/command_name.h"
#include "common/sha256.h"
#include "common/whole_file.h"

namespace {

constexpr std::size_t kLeaseLimit = 4096;
constexpr char kLeaseFolderName[] = ".qualmira-leases";
constexpr char kOutLeaseName[] = ".qualmira-out.lease";
// Longer names (of folders deep below) end in a digest instead.
constexpr std::size_t kLeaseNameLimit = 200;
// Looks at a lease before giving up on taking it. One found empty or half written while fresh is
// looked at again after a short wait: it is written a moment after it is made, and writers that wait
// together look together, so a long wait would find the next one's lease just made, time after time.
constexpr int kTakeTurns = 10000;
constexpr useconds_t kHalfWrittenWait = 5 * 1000;

LeaseStepHook stepHook = nullptr;

void step(LeaseStep at) {
    if (stepHook != nullptr) stepHook(at);
}

std::string sha256Hex(const std::string& text) {
    Sha256 hash;
    sha256Start(hash);
    sha256Add(hash, text.data(), text.size());
    return sha256Finish(hash);
}

std::string firstLine(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    std::string text = got ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
    return name;
}

// Field 22 of /proc/PID/stat, after the command name in parentheses (which may hold anything).
std::uint64_t processStartTime(std::int64_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (file == nullptr) return 0;
    char buffer[1024] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string text(buffer, got);
    std::size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    // After ") ": field 3 (state) onwards; the start time is field 22.
    int field = 2;
    std::size_t pos = at + 1;
    while (pos < text.size() && field < 22) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        ++field;
        if (field == 22) break;
        while (pos < text.size() && text[pos] != ' ') ++pos;
    }
    return std::strtoull(text.c_str() + pos, nullptr, 10);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string slurmJob() {
    const std::string array = environment("SLURM_ARRAY_JOB_ID");
    const std::string task = environment("SLURM_ARRAY_TASK_ID");
    if (!array.empty() && !task.empty()) return array + "_" + task;
    return environment("SLURM_JOB_ID");
}

std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string leaseText(const LeaseHolder& h) {
    return "host: " + oneLine(h.host) + "\nboot: " + oneLine(h.bootId) + "\npid: " + std::to_string(h.pid) +
           "\nstart: " + std::to_string(h.startTime) + "\nsince: " + std::to_string(h.since) + "\njob: " + oneLine(h.job) + "\nnode: " + oneLine(h.node) +
           "\nend\n";
}

// Whether Slurm still runs `job` (an id, or ARRAY_TASK); true when it cannot be asked, so that a
// lease is never taken on a guess.
bool slurmRuns(const std::string& job) {
    std::string out, errors;
    const int status = programOnPath("squeue") ? runProgram({"squeue", "-h", "-j", job, "-o", "%T"}, out, errors) : -1;
    if (status < 0 || status > 128) return true;
    // squeue fails for a job the controller has forgotten: that job runs no more. Any other
    // failure (the controller out of reach) says nothing.
    if (status != 0) return errors.find("Invalid job id") == std::string::npos;
    for (const char* state : {"RUNNING", "PENDING", "COMPLETING", "CONFIGURING", "SUSPENDED", "REQUEUED", "RESIZING"})
        if (out.find(state) != std::string::npos) return true;
    return false;
}

// The one thread that refreshes every held lease's heartbeat. It is started with the program,
// before anything forks: a child forked while a thread is still starting may wait for ever.
class Heartbeats {
public:
    static Heartbeats& instance() {
        static Heartbeats* beats = new Heartbeats();  // never destroyed: its thread runs to the end
        return *beats;
    }
    bool start() {
        std::unique_lock<std::mutex> hold(mutex_);
        if (started_) return true;
        try {
            std::thread([this] { beat(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        running_.wait(hold, [this] { return started_; });
        return true;
    }
    void add(const std::string& path) {
        std::lock_guard<std::mutex> hold(mutex_);
        paths_.push_back(path);
    }
    void remove(const std::string& path) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto at = std::find(paths_.begin(), paths_.end(), path);
        if (at != paths_.end()) paths_.erase(at);
    }

private:
    void beat() {
        std::unique_lock<std::mutex> hold(mutex_);
        started_ = true;
        running_.notify_all();
        for (;;) {
            wake_.wait_for(hold, std::chrono::seconds(kHeartbeatSeconds));
            for (const std::string& path : paths_) ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, running_;
    std::vector<std::string> paths_;
    bool started_ = false;
};

}  // namespace

void setLeaseStepHook(LeaseStepHook hook) { stepHook = hook; }

bool startLeaseHeartbeats() { return Heartbeats::instance().start(); }

LeaseHolder thisWriter() {
    LeaseHolder h;
    h.host = hostName();
    h.bootId = firstLine("/proc/sys/kernel/random/boot_id");
    h.pid = ::getpid();
    h.startTime = processStartTime(h.pid);
    h.job = slurmJob();
    h.node = environment("SLURMD_NODENAME");
    h.since = std::time(nullptr);
    return h;
}

bool readLease(const std::string& path, LeaseHolder& holder) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= off_t(kLeaseLimit);
    char buffer[kLeaseLimit];
    while (ok) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    if (!ok || text.size() < 4 || text.compare(text.size() - 4, 4, "end\n") != 0) return false;
    holder = LeaseHolder();
    holder.heartbeat = info.st_mtime;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "host") holder.host = value;
        if (key == "boot") holder.bootId = value;
        if (key == "pid") holder.pid = std::strtoll(value.c_str(), nullptr, 10);
        if (key == "start") holder.startTime = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "since") holder.since = std::time_t(std::strtoll(value.c_str(), nullptr, 10));
        if (key == "job") holder.job = value;
        if (key == "node") holder.node = value;
    }
    return true;
}

std::string leaseGoneReason(const LeaseHolder& holder) {
    const std::time_t now = std::time(nullptr);
    if (now - holder.heartbeat > kLeaseStaleSeconds)
        return "its heartbeat is " + std::to_string((now - holder.heartbeat) / 60) + " minutes old";
    const LeaseHolder me = thisWriter();
    if (holder.host == me.host && holder.bootId == me.bootId &&
        (holder.pid <= 0 || processStartTime(holder.pid) != holder.startTime))
        return "its process " + std::to_string(holder.pid) + " no longer runs on " + holder.host;
    if (holder.host == me.host && holder.bootId != me.bootId)
        return holder.host + " has restarted since";
    if (!holder.job.empty() && !slurmRuns(holder.job)) return "Slurm no longer runs its job " + holder.job;
    return {};
}

// Whether `a` is still the file `b` was: inode numbers are given again at once to the next file
// made, so a lease made since may have the number of the one judged, but not its modification time.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void removeIfSame(const std::string& path, const struct stat& file) {
    struct stat now;
    if (::lstat(path.c_str(), &now) == 0 && sameFile(now, file)) ::unlink(path.c_str());
}

// The turn to remove one lease file: a file beside it made by an exclusive create, named after the
// lease's inode, naming its taker as a lease does. A turn whose taker is gone passes to the next level.
constexpr int kTurnLevels = 8;

enum class TurnOutcome { mine, held, again, failed };

struct RemovalTurn {
    std::string name;  // this writer's turn
    struct stat made {};
    std::vector<std::pair<std::string, struct stat>> passed;  // the turns of gone takers below it
};

void endRemovalTurn(const RemovalTurn& turn) {
    for (const auto& gone : turn.passed) removeIfSame(gone.first, gone.second);
    if (!turn.name.empty()) removeIfSame(turn.name, turn.made);
}

// `held` with `taker` set while another writer has the turn; `again` when its turn ended meanwhile.
TurnOutcome takeRemovalTurn(const std::string& path, const struct stat& lease, const LeaseHolder& me,
                            RemovalTurn& turn, LeaseHolder& taker, std::string& error) {
    turn = RemovalTurn();
    for (int level = 0; level < kTurnLevels; ++level) {
        const std::string name = path + ".turn-" + std::to_string(lease.st_ino) + "-" + std::to_string(level);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written = writeAllTo(fd, leaseText(me)) && ::fstat(fd, &turn.made) == 0;
            const int failure = errno;
            turn.name = name;
            if (::close(fd) != 0 || !written) {
                error = "cannot write " + name + ": " + std::strerror(written ? errno : failure);
                ::unlink(name.c_str());  // made by this writer a moment ago, and taken by no other
                turn.name.clear();
                endRemovalTurn(turn);
                return TurnOutcome::failed;
            }
            return TurnOutcome::mine;
        }
        if (errno != EEXIST) {
            error = "cannot make " + name + ": " + std::strerror(errno);
            return TurnOutcome::failed;
        }
        struct stat seen;
        if (::lstat(name.c_str(), &seen) != 0) return TurnOutcome::again;
        if (!readLease(name, taker)) {
            taker = LeaseHolder();
            taker.heartbeat = seen.st_mtime;
        }
        if (leaseGoneReason(taker).empty()) return TurnOutcome::held;
        turn.passed.emplace_back(name, seen);
    }
    error = "cannot take the lease " + path + ": " + std::to_string(kTurnLevels) + " of its takers are gone";
    return TurnOutcome::failed;
}

RunLease::RunLease(RunLease&& other) noexcept
    : path_(std::move(other.path_)), held_(other.held_), dev_(other.dev_), ino_(other.ino_), since_(other.since_) {
    other.held_ = false;
}

RunLease& RunLease::operator=(RunLease&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        held_ = other.held_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        since_ = other.since_;
        other.held_ = false;
    }
    return *this;
}

LeaseOutcome RunLease::take(const std::string& path, LeaseHolder& holder, std::string& note, std::string& error) {
    release();
    note.clear();
    const LeaseHolder me = thisWriter();
    const std::string folder = path.substr(0, path.find_last_of('/'));
    std::string takenOver;
    for (int turn = 0; turn < kTakeTurns; ++turn) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // The folder of run leases goes when its last lease does: make it again.
        if (fd < 0 && errno == ENOENT && (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST))
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == ENOENT) continue;  // gone again with another's last lease
        if (fd >= 0) {
            struct stat made;
            const bool known = ::fstat(fd, &made) == 0;
            const bool written = known && writeAllTo(fd, leaseText(me));
            const int failure = errno;
            if (::close(fd) != 0 || !written) {
                error = "cannot write the lease " + path + ": " + std::strerror(written ? errno : failure);
                // Half written, it is judged gone only after a heartbeat's age: still this writer's.
                struct stat now;
                if (known && ::lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
                    ::unlink(path.c_str());
                return LeaseOutcome::failed;
            }
            path_ = path;
            since_ = me.since;
            dev_ = made.st_dev;
            ino_ = made.st_ino;
            held_ = true;
            Heartbeats::instance().add(path_);
            note = takenOver;
            return LeaseOutcome::taken;
        }
        if (errno != EEXIST) {
            error = "cannot make the lease " + path + ": " + std::strerror(errno);
            return LeaseOutcome::failed;
        }
        struct stat before;
        if (::lstat(path.c_str(), &before) != 0) continue;  // released meanwhile
        if (!readLease(path, holder)) {
            // Being written at this moment, or left half written by a writer killed at once.
            holder = LeaseHolder();
            holder.heartbeat = before.st_mtime;
            if (std::time(nullptr) - before.st_mtime < 5) {
                ::usleep(kHalfWrittenWait);
                continue;
            }
        }
        const std::string gone = leaseGoneReason(holder);
        if (gone.empty()) return LeaseOutcome::held;
        step(LeaseStep::judged);
        // Of the writers that judge this lease gone only the one whose turn it is removes it, and only
        // while it is still the file judged: another's fresh lease is never moved.
        RemovalTurn removal;
        LeaseHolder taker;
        const TurnOutcome had = takeRemovalTurn(path, before, me, removal, taker, error);
        if (had == TurnOutcome::failed) return LeaseOutcome::failed;
        if (had == TurnOutcome::held) {
            holder = taker;  // it will hold the lease in a moment
            return LeaseOutcome::held;
        }
        if (had == TurnOutcome::again) continue;
        step(LeaseStep::turnTaken);
        bool removed = false;
        struct stat now, moved;
        // Named after this writer's turn, within a file name's limit whatever the host's name.
        const std::string aside = removal.name + ".gone";
        if (::lstat(path.c_str(), &now) == 0 && sameFile(now, before) && ::rename(path.c_str(), aside.c_str()) == 0) {
            step(LeaseStep::setAside);
            // A taker of an older build may have moved it meanwhile: what was moved then goes back.
            removed = ::lstat(aside.c_str(), &moved) == 0 && sameFile(moved, before);
            if (removed || ::link(aside.c_str(), path.c_str()) == 0) ::unlink(aside.c_str());
        }
        endRemovalTurn(removal);
        if (removed)
            takenOver = "took over the lease of " +
                        (holder.host.empty() ? std::string("a writer") : holderText(holder, false)) + ": " + gone;
    }
    error = "cannot take the lease " + path + ": it changed hands while being taken";
    return LeaseOutcome::failed;
}

void RunLease::release() {
    if (!held_) return;
    Heartbeats::instance().remove(path_);
    held_ = false;
    // A writer that judged this one gone may have taken the lease over: only this writer's own file
    // goes, and in this writer's turn, so that no taker removes it at the same moment.
    struct stat now;
    if (::lstat(path_.c_str(), &now) != 0 || now.st_dev != dev_ || now.st_ino != ino_) return;
    RemovalTurn removal;
    LeaseHolder taker;
    std::string error;
    const LeaseHolder me = thisWriter();
    if (takeRemovalTurn(path_, now, me, removal, taker, error) != TurnOutcome::mine) return;
    LeaseHolder found;
    struct stat still;
    const bool mine = ::lstat(path_.c_str(), &still) == 0 && still.st_dev == dev_ && still.st_ino == ino_ &&
                      readLease(path_, found) && found.host == me.host && found.bootId == me.bootId &&
                      found.pid == me.pid && found.startTime == me.startTime && found.since == since_;
    if (mine) ::unlink(path_.c_str());
    endRemovalTurn(removal);
    // Only an empty one goes; a writer that finds it gone makes it again.
    const std::string folder = path_.substr(0, path_.find_last_of('/'));
    if (folder.size() > sizeof kLeaseFolderName &&
        folder.compare(folder.size() - (sizeof kLeaseFolderName - 1), std::string::npos, kLeaseFolderName) == 0)
        ::rmdir(folder.c_str());
}

std::string leasePathOf(const std::string& out, const std::string& folder) {
    std::string relative = folder.compare(0, out.size() + 1, out + "/") == 0 ? folder.substr(out.size() + 1) : folder;
    std::string name;
    for (char c : relative) name += c == '/' ? std::string("%2F") : c == '%' ? std::string("%25") : std::string(1, c);
    // Within a file name's limit whatever the folder's depth.
    if (name.size() > kLeaseNameLimit) name = name.substr(0, 64) + "%" + sha256Hex(relative);
    return out + "/" + kLeaseFolderName + "/" + name;
}

std::string outLeasePathOf(const std::string& out) { return out + "/" + kOutLeaseName; }

bool waitForLease(const std::string& path, const std::string& waiting, int seconds, RunLease& lease,
                  std::string& error) {
    bool told = false;
    const std::time_t start = std::time(nullptr);
    for (;;) {
        LeaseHolder holder;
        std::string note;
        const LeaseOutcome outcome = lease.take(path, holder, note, error);
        if (outcome == LeaseOutcome::taken) {
            if (!note.empty()) errorLine(note);
            return true;
        }
        if (outcome == LeaseOutcome::failed) return false;
        if (interruptedBy() != 0) {
            error = "interrupted";
            return false;
        }
        if (seconds > 0 && std::time(nullptr) - start > seconds) {
            error = "another writer has held " + path + " for " + std::to_string(seconds) + " seconds";
            return false;
        }
        if (!told) errorLine("waiting for " + waiting + " (on " + holderText(holder, false) + ")");
        told = true;
        ::usleep(100 * 1000);
    }
}

std::string holderText(const LeaseHolder& h, bool withSince) {
    const std::time_t since = withSince ? h.since : 0;
    std::string where = h.node.empty() ? h.host : h.node + " (" + h.host + ")";
    where += ", process " + std::to_string(h.pid);
    if (!h.job.empty()) where += ", job " + h.job;
    if (since > 0) {
        char when[64];
        struct tm parts;
        ::gmtime_r(&since, &parts);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &parts);
        where += ", since " + std::string(when);
    }
    return where;
}
