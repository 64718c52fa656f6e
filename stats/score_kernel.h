// What the sweep kernel hands a caller that wants the standardised series themselves: one block
// of voxels at a time, as the kernel leaves it after standardising.
#pragma once

#include <cstdint>

#include "stats/sweep_kernel.h"

// Up to kSweepBlockVoxels consecutive voxels after standardisation. Lane j is voxel
// firstVoxel + j; bit j of a mask is lane j.
struct ScoreBlock {
    std::int64_t firstVoxel;
    int lanes;
    std::int32_t volumes;
    // u of lane j at volume t is u[t * kSweepBlockVoxels + j]: the z-score where the lane is
    // standardised, the centred value single(x - mean) where it is assessed but not; nothing
    // meaningful in lanes that are not assessed.
    const float* u;
    unsigned assessed;      // the plug-in's float mean of the series above 100
    unsigned standardised;  // assessed, and the series' sd above 0.01
    const std::int16_t* values;  // the block's host values, voxel-major (volumes per lane)
};

// Told each block that holds an assessed voxel, on the worker that standardised it.
using ScoreSink = void (*)(void* context, int worker, const ScoreBlock& block);

// A target's kernel for the scores: voxels first .. end - 1, each block standardised exactly as
// the sweep does it and handed to sink(context, worker, ...). No map or count of the run is
// written; the scratch's counters are scratch too.
using ScoreRangeFunction = void (*)(const SweepInput& input, std::int64_t first, std::int64_t end,
                                    const WorkerScratch& scratch, ScoreSink sink, void* context, int worker);
