// What every instruction-set target's sweep kernel shares: the block's shape, a worker's scratch
// and the kernel's one entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/sweep_records.h"

// Voxels processed side by side, one per lane, on every target; a worker's block holds their
// series volume-major.
constexpr int kSweepBlockVoxels = 8;
// Alignment of a worker's block and of its rows.
constexpr std::size_t kBlockAlignment = 64;

// What one worker owns: its block of kSweepBlockVoxels x volumeCount floats (aligned) and its own
// per-volume counters, which the caller zeroes and sums afterwards.
struct WorkerScratch {
    float* block;
    std::int32_t* outlierCounts;
    std::int32_t* spikeCounts;
};

// A target's kernel: sweeps voxels first .. end - 1 of `input`, writes their values into the maps
// of `output` and adds their counts to the worker's counters (never to output's), bit-identical to
// sweepVoxelsReference. timeCourse is not touched; the block is scratch.
using SweepRangeFunction = void (*)(const SweepInput& input, const SweepOutput& output, std::int64_t first,
                                    std::int64_t end, const WorkerScratch& scratch);
