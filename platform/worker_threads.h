// Runs one function on several threads at once and waits for all of them.
#pragma once

// Upper bound on the workers of one call.
constexpr int kMaxWorkers = 64;

using WorkerFunction = void (*)(void* context, int worker);

// Calls work(context, i) for every i in 0 .. count - 1 at the same time: worker 0 on the calling
// thread, the others on threads of their own; returns when all have returned. A worker whose
// thread cannot be started runs on the calling thread instead, so every worker always runs.
// count is clamped to 1 .. kMaxWorkers. New threads start with the platform's default
// floating-point environment.
void runWorkers(int count, WorkerFunction work, void* context);

// The processors this process may run on, at least 1.
int availableProcessorCount();
