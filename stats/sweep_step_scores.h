// Sweep kernel, the scores' entry: the first three steps of a block (load, spread, standardise)
// and the block handed to the caller instead of the maps.
//
// Part of the one kernel source (stats/sweep_kernel_source.h), which includes it last.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/score_kernel.h"
#include "stats/sweep_lanes.h"
#include "stats/sweep_step_load.h"
#include "stats/sweep_step_spread.h"
#include "stats/sweep_step_standardise.h"

namespace QUALMIRA_SWEEP_NS {

void scoreVoxelRange(const SweepInput& input, std::int64_t first, std::int64_t end, const WorkerScratch& scratch,
                     ScoreSink sink, void* context, int worker) {
    const RangeParams p = rangeParams(input);
    for (std::int64_t b = first; b < end; b += V) {
        const int lanes = end - b < V ? int(end - b) : V;
        const std::int16_t* source = input.vtcValues + std::size_t(b) * std::size_t(p.volumes);
        const std::int16_t* next = end - b > V ? source + std::size_t(V) * std::size_t(p.volumes) : nullptr;
        F sum[NF];
        loadBlock(source, p.volumes, lanes, next, scratch.block, sum);
        RawStats r;
        const unsigned assessed = rawMeans(sum, p, lanes, r);
        if (assessed == 0) continue;
        rawSpread(scratch.block, p, assessed, r);
        F sumU[NF], maxU[NF], minU[NF];
        standardiseBlock<false, false>(scratch.block, p, r, assessed, scratch, sumU, maxU, minU);
        const ScoreBlock block{b, lanes, p.volumes, scratch.block, assessed, r.checked, source};
        sink(context, worker, block);
    }
}

}  // namespace QUALMIRA_SWEEP_NS
