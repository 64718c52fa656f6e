// The one source of the sweep kernel: a range of voxels, a block of lanes at a time, written once
// over the lanes of the target being compiled.
//
// Each stats/sweep_target_<id>.cpp names its lanes (QUALMIRA_SWEEP_LANES_<ISA>) and its namespace
// (QUALMIRA_SWEEP_NS, sweep_<id>) and includes this file, which compiles the steps below into that
// namespace. Each lane is one voxel and gives the straightforward sweep's results bit for bit, for
// the reasons the exactness note (stats/exactness_note.h) gives, identities (I1) to (I4). All but
// the entry has internal linkage: code compiled for one instruction set must never be merged by
// the linker with another target's, nor be called from code that runs on any processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/exactness_note.h"
#include "stats/sweep_lanes.h"
#include "stats/sweep_step_autocorr.h"
#include "stats/sweep_step_load.h"
#include "stats/sweep_step_spread.h"
#include "stats/sweep_step_standardise.h"
#include "stats/sweep_targets.h"

namespace QUALMIRA_SWEEP_NS {
namespace {

// The per-voxel results of a block, lane by lane.
struct alignas(kBlockAlignment) LaneValues {
    float tsnr[V];
    float autocorr[V];
    float maximum[V];
    float minimum[V];
};

inline void writeZeros(const SweepOutput& output, std::int64_t firstVoxel, int lanes) {
    for (int j = 0; j < lanes; ++j) {
        if (output.tsnrValues != nullptr) output.tsnrValues[firstVoxel + j] = 0.0f;
        if (output.autocorrValues != nullptr) output.autocorrValues[firstVoxel + j] = 0.0f;
        if (output.outlierValues != nullptr) output.outlierValues[firstVoxel + j] = 0.0f;
    }
}

// One block of up to V voxels. Lanes whose mean is not above 100 get 0 in every map and count
// nothing; their other results are never used.
inline void sweepBlock(const SweepInput& input, const SweepOutput& output, const RangeParams& p, std::int64_t firstVoxel,
                int lanes, const std::int16_t* next, const WorkerScratch& scratch) {
    float* block = scratch.block;
    F sum[NF];
    loadBlock(input.vtcValues + std::size_t(firstVoxel) * std::size_t(p.volumes), p.volumes, lanes, next, block, sum);
    RawStats r;
    const unsigned assessed = rawMeans(sum, p, lanes, r);
    if (assessed == 0) {
        writeZeros(output, firstVoxel, lanes);
        return;
    }
    rawSpread(block, p, assessed, r);

    F sumU[NF], maxU[NF], minU[NF];
    const bool sums = output.autocorrValues != nullptr, extremes = output.outlierValues != nullptr;
    if (sums && extremes)
        standardiseBlock<true, true>(block, p, r, assessed, scratch, sumU, maxU, minU);
    else if (sums)
        standardiseBlock<true, false>(block, p, r, assessed, scratch, sumU, maxU, minU);
    else if (extremes)
        standardiseBlock<false, true>(block, p, r, assessed, scratch, sumU, maxU, minU);
    else
        standardiseBlock<false, false>(block, p, r, assessed, scratch, sumU, maxU, minU);

    LaneValues values;
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        D q0 = Lanes::divD(r.mean[2 * g], r.sd[2 * g]);
        D q1 = Lanes::divD(r.mean[2 * g + 1], r.sd[2 * g + 1]);
        Lanes::storeF(values.tsnr + g * W, Lanes::narrow(q0, q1));
        Lanes::storeF(values.maximum + g * W, maxU[g]);
        Lanes::storeF(values.minimum + g * W, minU[g]);
    }
    if (output.autocorrValues != nullptr) autocorrBlock(block, p, sumU, values.autocorr);

    for (int j = 0; j < lanes; ++j) {
        const std::int64_t voxel = firstVoxel + j;
        const bool isAssessed = (assessed >> j) & 1u;
        if (output.tsnrValues != nullptr) output.tsnrValues[voxel] = isAssessed ? values.tsnr[j] : 0.0f;
        if (output.autocorrValues != nullptr) output.autocorrValues[voxel] = isAssessed ? values.autocorr[j] : 0.0f;
        if (output.outlierValues != nullptr) {
            float maximum = values.maximum[j], minimum = values.minimum[j];
            output.outlierValues[voxel] = isAssessed ? (maximum < -minimum ? minimum : maximum) : 0.0f;
        }
    }
}

}  // namespace

void sweepVoxelRange(const SweepInput& input, const SweepOutput& output, std::int64_t first, std::int64_t end,
                     const WorkerScratch& scratch) {
    const RangeParams p = rangeParams(input);
    for (std::int64_t b = first; b < end; b += V) {
        const int lanes = end - b < V ? int(end - b) : V;
        const std::int16_t* next = end - b > V ? input.vtcValues + std::size_t(b + V) * std::size_t(p.volumes) : nullptr;
        sweepBlock(input, output, p, b, lanes, next, scratch);
    }
}

}  // namespace QUALMIRA_SWEEP_NS

// The second entry: the standardised blocks for a caller of its own.
#include "stats/sweep_step_scores.h"
