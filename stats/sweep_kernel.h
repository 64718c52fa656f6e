// The per-instruction-set sweep kernels: a range of voxels, a block of lanes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/reference_sweep.h"

// Voxels processed side by side, one per lane; a worker's block holds their series volume-major.
constexpr int kSse2BlockVoxels = 8;
constexpr int kAvx2BlockVoxels = 8;
constexpr int kMaxBlockVoxels = 8;
// Alignment of a worker's block and of its rows.
constexpr std::size_t kBlockAlignment = 64;

// What one worker owns: its block of kMaxBlockVoxels x volumeCount floats (aligned) and its own
// per-volume counters, which the caller zeroes and sums afterwards.
struct WorkerScratch {
    float* block;
    std::int32_t* outlierCounts;
    std::int32_t* spikeCounts;
};

// Sweeps voxels first .. end - 1 of `data`: writes their map values and adds their counts to the
// worker's counters (never to data's), bit-identical to sweepVoxelsReference. timeCourse is not
// touched; the block is scratch.
void sweepVoxelRangeSse2(const SweepData& data, std::int64_t first, std::int64_t end, const WorkerScratch& scratch);
// The same with AVX2; only for processors where cpuSupportsAvx2().
void sweepVoxelRangeAvx2(const SweepData& data, std::int64_t first, std::int64_t end, const WorkerScratch& scratch);
