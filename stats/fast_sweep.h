// The voxel sweep over blocks of voxels in SIMD lanes and over worker threads, bit-identical to
// the straightforward sweep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/worker_crew.h"
#include "stats/sweep_records.h"
#include "stats/sweep_targets.h"

// Workers for a sweep: `requested`, or when it is 0 or less, one per processor the process may
// use but no more than the values give work for (a thread costs more to start than a small
// share of the sweep); never more than the sweep has blocks of voxels, nor than a crew holds,
// and at least 1. Only the grid and the volume count are read.
int sweepWorkerCount(const SweepInput& input, int requested);

// Bytes of scratch that each worker of sweepVoxelsFast needs: a block of series and two
// per-volume counter arrays, aligned. SIZE_MAX when that does not fit in memory at all.
std::size_t fastSweepWorkerBytes(std::int32_t volumeCount);

// Worker `worker`'s share of `scratch` (laid out as sweepVoxelsFast lays it), its counters zeroed.
WorkerScratch fastSweepScratchAt(void* scratch, int worker, std::int32_t volumeCount);

// The sweep of sweepVoxelsReference, with the same results in every map value, every count and
// in timeCourse, with the kernel of `target` (the best usable one where this processor cannot run
// it) on the workers of `crew` (started, and not yet given a job). `scratch` holds
// crew.size x fastSweepWorkerBytes(volumeCount) bytes. Every worker sets the run's
// floating-point environment on its own thread; no host entry point is called.
void sweepVoxelsFast(const SweepInput& input, const SweepOutput& output, SweepTarget target, WorkerCrew& crew,
                     void* scratch);
// The same on a crew of `workers` of its own, started and ended within the call.
void sweepVoxelsFast(const SweepInput& input, const SweepOutput& output, SweepTarget target, int workers,
                     void* scratch);
