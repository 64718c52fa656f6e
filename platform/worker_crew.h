// A crew of worker threads for one job. It is started as soon as the size of the work is known,
// so that its threads come up while the caller still does other things, and it is ended before
// the caller returns: no thread outlives it.
#pragma once

#include <cstdint>

#include "platform/worker_threads.h"

using WorkerFunction = void (*)(void* context, int worker);
// Whether another worker is still worth starting, now that starting the last thread took
// `startNanoseconds`.
using WorkerWanted = bool (*)(void* context, std::int64_t startNanoseconds);

struct WorkerCrew;

// What a worker's thread is handed: its crew and its index.
struct CrewMember {
    WorkerCrew* crew;
    int index;
};

// All of it lives in the owner's storage: zeroed, it is a crew that was never started.
struct WorkerCrew {
    int size;                           // workers, the caller included; 0 before startWorkerCrew
    int failThreadStartAt;              // test seam: this thread start fails (from 1, the starter's); 0: none
    int gatherWorkers;                  // test seam: the job begins once this many workers are in it, or no
                                        // more can come; 0: each worker begins at once
    int threadStarts;                   // thread starts attempted
    std::int64_t lastStartNanoseconds;  // how long the last thread start took
    bool running;                       // the starter thread runs and must be joined
    ThreadHandle starter;
    ThreadStart starts[kMaxWorkers];
    ThreadHandle threads[kMaxWorkers];
    bool threadUp[kMaxWorkers];
    CrewMember members[kMaxWorkers];
    // The job, and who takes part in it; under sync while threads run.
    WorkerFunction work;
    void* context;
    WorkerWanted wanted;
    bool posted;        // the job has come
    bool closed;        // no worker joins the job any more (it is done, or the crew ends)
    int active;         // workers in the job
    int joined;         // workers that have taken part, those done included
    int comingWorkers;  // workers that can still take part: the size, until the starter is done
    CrewSync sync;
};

// Starts a crew of `size` workers (clamped to 1 .. kMaxWorkers) on a zeroed crew. Worker 0 is the
// caller; a starter thread, worker 1, starts workers 2 .. size - 1 one after another, since
// starting a thread can take long (about a millisecond under some systems, one thread after
// another), and stops once the job is known not to want more. Where threadsStartAhead() the
// starter begins now and the workers wait for the job; elsewhere it begins when the job comes.
// A thread that cannot be started leaves the crew smaller. Nothing is started for size 1.
void startWorkerCrew(WorkerCrew& crew, int size);

// Runs the crew's one job: work(context, 0) on the caller at once and work(context, w) on every
// worker w that is up before the job is done. Before starting another thread for the job the
// starter asks wanted(context, how long the last start took) (when given). Returns when every
// worker that took part has returned, so the job must not depend on how many do. On a crew never
// started, the caller does it alone.
void runOnWorkerCrew(WorkerCrew& crew, WorkerFunction work, void* context, WorkerWanted wanted);

// Lets the crew's threads end and joins them; the crew is then as if never started. Safe on a
// crew never started, and twice.
void endWorkerCrew(WorkerCrew& crew);
