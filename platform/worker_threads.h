// Runs one function on several threads at once and waits for all of them.
#pragma once

// Upper bound on the workers of one call.
constexpr int kMaxWorkers = 64;

using WorkerFunction = void (*)(void* context, int worker);
using WorkerWanted = bool (*)(void* context);

// Calls work(context, i) for the workers i in 0 .. count - 1 (count clamped to 1 .. kMaxWorkers)
// at the same time and returns when all have returned. Worker 0 runs on the calling thread at
// once; a starter thread, itself worker 1, starts the others one after another first, since
// starting a thread can take long (most of a millisecond under some systems) and worker 0 should
// not wait for that. Before starting each further worker the starter asks `wanted` (when given):
// once it says no, the remaining workers are not run at all. A worker whose thread cannot be
// started runs on the starter's or the calling thread instead. New threads start with the
// platform's default floating-point environment.
void runWorkers(int count, WorkerFunction work, void* context, WorkerWanted wanted = nullptr);

// The processors this process may run on, at least 1.
int availableProcessorCount();
