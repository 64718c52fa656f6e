// Leases on run folders (and on an output folder's own files): one writer at a time, among
// processes on any host sharing the filesystem. A lease is a file made by an exclusive create,
// which works on network filesystems where locks may not; it names its writer, and its
// modification time is the heartbeat the writer refreshes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

// Who holds a lease, as its file records it.
struct LeaseHolder {
    std::string host;
    std::string bootId;
    std::int64_t pid = 0;
    std::uint64_t startTime = 0;  // the process's start, in clock ticks after boot
    std::string job;              // the Slurm job (and array task) it runs in; empty outside one
    std::string node;             // the Slurm node, when in a job
    std::time_t since = 0;        // when it took the lease
    std::time_t heartbeat = 0;    // the file's modification time
};

// A heartbeat older than this means the writer is gone.
constexpr std::time_t kLeaseStaleSeconds = 600;
// How often a holder refreshes its heartbeat.
constexpr int kHeartbeatSeconds = 60;

// Starts the thread that refreshes the heartbeats of the process's leases. Call it once, before
// anything forks (with the interruption watch); false when it cannot be started.
bool startLeaseHeartbeats();

// This process as a lease names it.
LeaseHolder thisWriter();

// The holder of the lease at `path`; false when there is none (or it cannot be read whole).
bool readLease(const std::string& path, LeaseHolder& holder);

// Why the writer of a lease is gone ("its process no longer runs on <host>", ...), or empty when
// it may still be writing. Asks Slurm (squeue) about a lease taken in a job.
std::string leaseGoneReason(const LeaseHolder& holder);

enum class LeaseOutcome { taken, held, failed };

// One lease, released when it goes out of scope. Heartbeats are refreshed by one thread for every
// lease of the process.
class RunLease {
public:
    RunLease() = default;
    ~RunLease() { release(); }
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;
    RunLease(RunLease&& other) noexcept;
    RunLease& operator=(RunLease&& other) noexcept;

    // Takes the lease at `path`. A lease of a writer that is gone is taken over, and `note` says
    // so; one of a live writer gives `held` with `holder` set. `failed` with `error` set when the
    // file cannot be made.
    LeaseOutcome take(const std::string& path, LeaseHolder& holder, std::string& note, std::string& error);
    void release();
    bool held() const { return held_; }

private:
    std::string path_;
    bool held_ = false;  // no descriptor stays open: a run of many inputs holds many leases
    // The file this writer made, to tell it from a lease a taker made since.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::time_t since_ = 0;
};

// Points of a takeover at which a test lets other writers act: the lease found is judged gone, this
// writer's turn to remove it is had, the lease is set aside.
enum class LeaseStep { judged, turnTaken, setAside };
using LeaseStepHook = void (*)(LeaseStep step);
void setLeaseStepHook(LeaseStepHook hook);

// The lease file of the run folder `folder` (below the output folder `out`): in
// OUT/.qualmira-leases/, named after the folder, so that it needs no folder the run has not made.
std::string leasePathOf(const std::string& out, const std::string& folder);
// The lease on the output folder's own files (its marker, plan and group files).
std::string outLeasePathOf(const std::string& out);

// Takes the lease at `path`, waiting while a live writer holds it and saying once
// "waiting for <waiting>" (with where that writer is); a takeover is said in a line too. Waits at
// most `seconds` (0: as long as it takes). False with `error` set when it cannot be had, or a
// signal came.
bool waitForLease(const std::string& path, const std::string& waiting, int seconds, RunLease& lease,
                  std::string& error);

// "n1 (host), process 123, job 7_2, since 2027-01-02 00:48:09 UTC": where (and since when).
std::string holderText(const LeaseHolder& holder, bool withSince);
