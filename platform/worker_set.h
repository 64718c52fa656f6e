// A set of worker threads started once and given one job after another: the stages of a long
// task share its threads instead of starting their own.
#pragma once

#include "platform/worker_threads.h"

struct WorkerSet;

// What a kept thread is handed: its set and its index.
struct WorkerSetMember {
    WorkerSet* set;
    int index;
};

// All of it lives in the owner's storage: zeroed, it is a set that was never started (its jobs
// then run on the caller alone).
struct WorkerSet {
    int size;  // workers, the caller included; 0 before startWorkerSet
    ThreadStart starts[kMaxWorkers];
    ThreadHandle threads[kMaxWorkers];
    WorkerSetMember members[kMaxWorkers];
    // The current job, under sync while threads run.
    SharedWork work;
    void* context;
    unsigned long long job;  // how many jobs have been posted
    int busy;                // workers still in the current job
    bool ending;
    CrewSync sync;
};

// Starts size - 1 threads (size clamped to 1 .. kMaxWorkers) on a zeroed set; worker 0 is always
// the caller. A thread that cannot be started leaves the set smaller.
void startWorkerSet(WorkerSet& set, int size);

// Calls work(context, i) for every worker i in 0 .. workerSetSize(set) - 1, each exactly once and
// at the same time (worker 0 on the caller), and returns when all have returned. One job at a
// time, from one thread.
void runOnWorkerSet(WorkerSet& set, SharedWork work, void* context);

// Workers a job of the set has: at least 1.
int workerSetSize(const WorkerSet& set);

// Lets the threads end and joins them; the set is then as if never started. Safe twice.
void endWorkerSet(WorkerSet& set);
