// The OS's threads as the worker crew needs them: start and join, one lock with one condition,
// and the processors this process may run on.
#pragma once

#include <cstddef>
#include <new>

// Upper bound on the workers of one crew.
constexpr int kMaxWorkers = 64;

struct ThreadHandle {
    void* value;
};

// What a new thread runs; the record must stay in place until the thread is joined.
struct ThreadStart {
    void (*entry)(void* argument);
    void* argument;
};

// Workers need little stack; a small one keeps each thread's memory small.
constexpr std::size_t kWorkerStackBytes = 256 * 1024;

// What every new thread runs first, whatever the OS: `argument` is its ThreadStart, whose entry
// it calls. The OS's thread routines (worker_threads_<os>.cpp) only adapt its signature.
void runThreadStart(void* argument);

// Starts start.entry(start.argument) on a new thread with a small stack. False when the OS
// refuses. New threads begin with the platform's default floating-point environment.
bool startThread(ThreadHandle& thread, ThreadStart& start);
// Waits until the thread has ended and releases it.
void joinThread(ThreadHandle thread);

// A lock and a condition in storage of the caller's, set up by initCrewSync.
struct CrewSync {
    alignas(16) unsigned char storage[128];
};
// The OS's own lock and condition `Sync` that lives in the storage (worker_threads_<os>.cpp).
template <class Sync>
Sync& crewSyncAs(CrewSync& sync) {
    static_assert(sizeof(Sync) <= sizeof(CrewSync::storage) && alignof(Sync) <= alignof(CrewSync),
                  "CrewSync holds the OS's lock and condition");
    return *std::launder(reinterpret_cast<Sync*>(sync.storage));
}
void initCrewSync(CrewSync& sync);
void destroyCrewSync(CrewSync& sync);
void lockCrew(CrewSync& sync);
void unlockCrew(CrewSync& sync);
// Releases the lock while waiting for a wake-up; callers test their condition again.
void waitCrew(CrewSync& sync);
void wakeCrew(CrewSync& sync);

// Calls work(context, i) for every worker i in 0 .. count - 1 (count clamped to 1 .. kMaxWorkers),
// each exactly once and at the same time, and returns when all have returned, for work split in
// fixed shares. Worker 0 runs on the calling thread at once; a starter thread, itself worker 1,
// starts the others one after another first. A worker whose thread cannot be started runs on the
// starter's or the calling thread instead.
using SharedWork = void (*)(void* context, int worker);
void runWorkers(int count, SharedWork work, void* context);

// The processors this process may run on, at least 1.
int availableProcessorCount();

// Whether threads are best started ahead of the work they are for: on Windows, where a thread
// can take about a millisecond to start (Wine starts them one after another), but not natively,
// where starting one takes some tens of microseconds and waking threads that wait costs more.
bool threadsStartAhead();
