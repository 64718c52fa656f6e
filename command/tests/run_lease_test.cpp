// Tests of leases taken over from writers that are gone, with other writers acting at each point of
// the takeover: at every point at most one writer holds the lease, and its file is the lease.
#include "command/folders/run_lease.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr char kGoneSaid[] = "took over the lease of elsewhere, process 4242: its heartbeat is 20 minutes old";

std::string folderMade() {
    const char* top = std::getenv("TMPDIR");
    std::string pattern = std::string(top != nullptr && *top != '\0' ? top : "/tmp") + "/run-lease-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    EXPECT_NE(::mkdtemp(name.data()), nullptr);
    return name.data();
}

void removeAll(const std::string& folder) {
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "/" + name;
            if (::unlink(path.c_str()) != 0) removeAll(path);
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.')) names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void age(const std::string& path, int seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// What a writer on another host leaves when it is killed: its last heartbeat 20 minutes ago.
void writeGoneLease(const std::string& path) {
    std::ofstream(path) << "host: elsewhere\nboot: b\npid: 4242\nstart: 7\nsince: 1\njob: \nnode: \nend\n";
    age(path, 20 * 60);
}

ino_t inodeOf(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The writers of a test, all of this process (so each finds the others' leases live).
struct Writers {
    std::string path;
    std::map<char, RunLease> leases;
    std::map<char, ino_t> files;  // the file each had made when its take returned

    LeaseOutcome take(char who, std::string* note = nullptr) {
        LeaseHolder holder;
        std::string said, error;
        const LeaseOutcome outcome = leases[who].take(path, holder, said, error);
        EXPECT_NE(outcome, LeaseOutcome::failed) << who << ": " << error;
        if (outcome == LeaseOutcome::taken) files[who] = inodeOf(path);
        if (note != nullptr) *note = said;
        return outcome;
    }
    std::string holders() {
        std::string who;
        for (auto& lease : leases)
            if (lease.second.held()) who += lease.first;
        return who;
    }
};

// What other writers do when the taker reaches a point (once each).
enum class Act { bTakes, cTakes, staleRemovedThenCTakes };
struct Interleaving {
    const char* what;
    std::map<LeaseStep, std::vector<Act>> acts;
    const char* holder;  // who holds the lease in the end
};

Writers* current = nullptr;
const Interleaving* acting = nullptr;

void actAt(LeaseStep step) {
    if (acting == nullptr) return;
    const Interleaving* row = acting;
    acting = nullptr;  // the others' takes pass the same points
    const auto found = row->acts.find(step);
    if (found != row->acts.end()) {
        for (Act act : found->second) {
            if (act == Act::staleRemovedThenCTakes) ::unlink(current->path.c_str());
            current->take(act == Act::bTakes ? 'b' : 'c');
        }
    }
    acting = row;
}

class LeaseTakeover : public ::testing::Test {
protected:
    void SetUp() override {
        folder = folderMade();
        leases = folder + "/.qualmira-leases";
        ASSERT_EQ(::mkdir(leases.c_str(), 0777), 0);
        writers.path = leases + "/phantom";
        setLeaseStepHook(actAt);
    }
    void TearDown() override {
        setLeaseStepHook(nullptr);
        acting = nullptr;
        current = nullptr;
        writers.leases.clear();
        removeAll(folder);
    }
    std::string folder, leases;
    Writers writers;
};

TEST_F(LeaseTakeover, AtEveryPointOfATakeoverOneWriterHoldsTheLeaseAndItsFileIsTheLease) {
    const Interleaving cases[] = {
        {"no other writer", {}, "a"},
        {"b takes it over once a has judged it", {{LeaseStep::judged, {Act::bTakes}}}, "b"},
        {"b takes it over, then c makes one while a has set b's aside",
         {{LeaseStep::judged, {Act::bTakes}}, {LeaseStep::setAside, {Act::cTakes}}}, "b"},
        {"b takes it over, then c once more", {{LeaseStep::judged, {Act::bTakes, Act::cTakes}}}, "b"},
        {"the gone writer's lease is removed and c makes one", {{LeaseStep::judged, {Act::staleRemovedThenCTakes}}}, "c"},
        {"b comes while it is a's turn", {{LeaseStep::turnTaken, {Act::bTakes}}}, "a"},
        {"the lease is removed and c makes one in a's turn", {{LeaseStep::turnTaken, {Act::staleRemovedThenCTakes}}}, "c"},
        {"c makes one once a has set the gone one aside", {{LeaseStep::setAside, {Act::cTakes}}}, "c"},
    };
    for (const Interleaving& row : cases) {
        SCOPED_TRACE(row.what);
        ::mkdir(leases.c_str(), 0777);  // the last lease's release removed it
        writeGoneLease(writers.path);
        current = &writers;
        acting = &row;
        std::string note;
        const LeaseOutcome outcome = writers.take('a', &note);
        acting = nullptr;
        EXPECT_EQ(writers.holders(), row.holder);
        EXPECT_EQ(outcome == LeaseOutcome::taken, std::string(row.holder) == "a");
        EXPECT_EQ(note, std::string(row.holder) == "a" ? kGoneSaid : "");
        // The lease is the holder's file, and nothing else is left beside it.
        EXPECT_EQ(inodeOf(writers.path), writers.files[row.holder[0]]);
        EXPECT_EQ(namesIn(leases), std::vector<std::string>{"phantom"});
        writers.leases.clear();
        writers.files.clear();
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
    }
}

// Another process takes the lease over (as a writer elsewhere would) and ends without releasing it;
// what it said is sent back. Given a `host`, it first takes that name in a namespace of its own and
// says "no host of its own" where the system allows none.
std::string takenOverByAnotherProcess(const std::string& path, pid_t& pid, const std::string& host = "") {
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    pid = ::fork();
    if (pid == 0) {
        std::string said = "no host of its own";
        if (host.empty() || (::unshare(CLONE_NEWUTS) == 0 && ::sethostname(host.data(), host.size()) == 0)) {
            RunLease* lease = new RunLease();  // never released: the process ends at once
            LeaseHolder holder;
            std::string note, error;
            said = lease->take(path, holder, note, error) == LeaseOutcome::taken ? note : "not taken: " + error;
        }
        if (::write(ends[1], said.data(), said.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) said.append(buffer, std::size_t(got));
    ::close(ends[0]);
    ::waitpid(pid, nullptr, 0);
    return said;
}

TEST_F(LeaseTakeover, AWriterWhoseLeaseWasTakenOverLeavesTheTakersLeaseWhenItReleases) {
    ASSERT_EQ(writers.take('a'), LeaseOutcome::taken);
    age(writers.path, 20 * 60);  // a stopped for longer than a heartbeat may be missed
    pid_t taker = 0;
    const std::string said = takenOverByAnotherProcess(writers.path, taker);
    EXPECT_EQ(said.find("took over the lease of "), 0u) << said;
    EXPECT_NE(said.find(": its heartbeat is 20 minutes old"), std::string::npos) << said;
    writers.leases['a'].release();
    LeaseHolder holder;
    ASSERT_TRUE(readLease(writers.path, holder));
    EXPECT_EQ(holder.pid, taker);
    // The taker is gone now: its lease is taken over in turn, and released.
    std::string note;
    EXPECT_EQ(writers.take('c', &note), LeaseOutcome::taken);
    EXPECT_EQ(note, "took over the lease of " + holderText(holder, false) + ": its process " + std::to_string(taker) +
                        " no longer runs on " + holder.host);
    writers.leases['c'].release();
    EXPECT_EQ(inodeOf(writers.path), 0u);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
}

void writeLiveLease(const std::string& path) {
    const LeaseHolder me = thisWriter();
    std::ofstream(path) << "host: " << me.host << "\nboot: " << me.bootId << "\npid: " << me.pid << "\nstart: " << me.startTime
                        << "\nsince: " << me.since << "\njob: \nnode: \nend\n";
}

TEST_F(LeaseTakeover, ATurnLeftByATakerThatIsGonePassesOnAndOneOfALiveTakerIsWaitedFor) {
    const struct {
        const char* what;
        std::vector<bool> turnsLive;  // the turns found at levels 0, 1, ...
        bool taken;
    } cases[] = {
        {"a gone taker's", {false}, true},
        {"two gone takers'", {false, false}, true},
        {"a live taker's", {true}, false},
        {"a live taker's after a gone one's", {false, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::mkdir(leases.c_str(), 0777);
        writeGoneLease(writers.path);
        std::vector<std::string> left{"phantom"};
        for (std::size_t level = 0; level < c.turnsLive.size(); ++level) {
            const std::string name = "phantom.turn-" + std::to_string(inodeOf(writers.path)) + "-" + std::to_string(level);
            if (c.turnsLive[level]) {
                writeLiveLease(leases + "/" + name);
            } else {
                writeGoneLease(leases + "/" + name);
            }
            left.push_back(name);
        }
        LeaseHolder holder;
        std::string note, error;
        const LeaseOutcome outcome = writers.leases['a'].take(writers.path, holder, note, error);
        EXPECT_EQ(outcome, c.taken ? LeaseOutcome::taken : LeaseOutcome::held) << error;
        if (c.taken) {
            EXPECT_EQ(note, kGoneSaid);
            EXPECT_EQ(namesIn(leases), std::vector<std::string>{"phantom"});
        } else {
            EXPECT_EQ(holder.pid, ::getpid());  // the taker whose turn it is
            EXPECT_EQ(namesIn(leases), left);
        }
        writers.leases.clear();
        removeAll(leases);
    }
}

// The longest name a lease is given, taken over by a writer on a host of the longest name (set in a
// namespace of its own, where the system allows one): each file of the takeover still has a name the
// system takes.
TEST_F(LeaseTakeover, ALeaseOfTheLongestNameIsTakenOverOnAHostOfTheLongestName) {
    const std::string path = leases + "/" + std::string(200, 'x');
    writeGoneLease(path);
    pid_t child = 0;
    const std::string said = takenOverByAnotherProcess(path, child, std::string(64, 'h'));
    if (said == "no host of its own") GTEST_SKIP() << "no namespace of its own here";
    EXPECT_EQ(said, kGoneSaid);
    LeaseHolder holder;
    ASSERT_TRUE(readLease(path, holder));
    EXPECT_EQ(holder.host, std::string(64, 'h'));
    EXPECT_EQ(namesIn(leases), std::vector<std::string>{std::string(200, 'x')});
}

}  // namespace
