// Every voxel's standardised series by the sweep's own kernel, on the workers of a worker set:
// what a caller needs to count or show z-scores exactly as the plug-in computes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/worker_set.h"
#include "stats/score_kernel.h"
#include "stats/sweep_records.h"
#include "stats/sweep_targets.h"

// Bytes of scratch a worker needs (as the fast sweep's worker); SIZE_MAX when that cannot fit.
std::size_t voxelScoresWorkerBytes(std::int32_t volumeCount);

// Standardises every voxel of `input` (its thresholds are not used) with the kernel of `target`
// (the best usable one where this processor cannot run it), and hands each block that holds an
// assessed voxel to sink(context, worker, block) on worker `worker` of `set`. Blocks are shared
// among the workers in chunks, so which worker sees a block varies; what each block holds does
// not. `scratch` holds workerSetSize(set) x voxelScoresWorkerBytes(volumeCount) bytes. Every
// worker sets the run's floating-point environment on its own thread.
void scoreVoxelsFast(const SweepInput& input, SweepTarget target, WorkerSet& set, void* scratch, ScoreSink sink,
                     void* context);
