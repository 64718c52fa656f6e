// Sweep kernel, third step: each lane's series standardised in place, its outliers and spikes
// counted, and its sum and extremes kept for the maps.
//
// Part of the one kernel source (stats/sweep_kernel_source.h); (I1) to (I4) are the identities of
// stats/exactness_note.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stats/sweep_kernel.h"
#include "stats/sweep_lanes.h"
#include "stats/sweep_step_load.h"

namespace QUALMIRA_SWEEP_NS {
namespace {

inline float magnitude(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline int bitCount(unsigned bits) {
    int count = 0;
    for (; bits != 0; bits &= bits - 1) ++count;
    return count;
}

// The spike test of one voxel at volume t, for a voxel whose mean is above 100 and whose |u_t| is
// above maxDeviation (its first condition, tested by the caller). u holds the standardised series
// with the given stride. The first and the last volume compare with their one neighbour, the
// middle volumes with the mean of both; a single volume has no neighbour and is never a spike.
inline bool isSpike(const float* u, std::ptrdiff_t stride, std::int32_t t, std::int32_t count, float spikeDefinition) {
    if (count < 2) return false;
    const double here = double(u[t * stride]);
    double difference;
    if (t == 0)
        difference = here - double(u[stride]);
    else if (t == count - 1)
        difference = here - double(u[(t - 1) * stride]);
    else
        difference = here - 0.5 * (double(u[(t - 1) * stride]) + double(u[(t + 1) * stride]));
    return magnitude(float(difference)) > spikeDefinition;
}

// The spike tests at volume t of the given lanes, exact and scalar; the pre-filter found their
// |u_t| above maxDeviation.
inline void countSpikes(const float* block, std::int32_t t, std::int32_t T, unsigned lanes, float spikeDefinition,
                 std::int32_t* spikeCounts) {
    for (; lanes != 0; lanes &= lanes - 1) {
        int j = 0;
        while (((lanes >> j) & 1u) == 0) ++j;
        if (isSpike(block + j, V, t, T, spikeDefinition)) spikeCounts[t] += 1;
    }
}

// One volume of the standardisation: u = single((x - mean) / sd) where sd > 0.01, else
// single(x - mean); stored over x. Returns the lanes whose |u| is above maxDeviation. Lanes
// take the float path of (I1) and (I3); a volume where a checked lane's value leaves
// Sterbenz's range is done again with the double division of the scalar code.
inline unsigned standardiseRow(float* row, const RawStats& r, F limit, F* u) {
    unsigned outside = 0;
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        F x = Lanes::loadF(row + g * W);
        F centred = Lanes::subF(x, r.meanF[g]);
        u[g] = Lanes::selectF(r.scaledF[g], Lanes::divF(centred, r.sdF[g]), centred);
        F inside = Lanes::gtF(r.halfMean[g], Lanes::absF(centred));
        outside |= (~Lanes::maskF(inside) & ((1u << W) - 1u)) << (g * W);
    }
    if ((outside & r.checked) != 0) {
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            D d0 = Lanes::subD(Lanes::widen(row + g * W), r.mean[2 * g]);
            D d1 = Lanes::subD(Lanes::widen(row + g * W + WD), r.mean[2 * g + 1]);
            D r0 = Lanes::select(r.scaled[2 * g], Lanes::divD(d0, r.sd[2 * g]), d0);
            D r1 = Lanes::select(r.scaled[2 * g + 1], Lanes::divD(d1, r.sd[2 * g + 1]), d1);
            u[g] = Lanes::narrow(r0, r1);
        }
    }
    unsigned flagged = 0;
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        Lanes::storeF(row + g * W, u[g]);
        flagged |= Lanes::gtMaskF(Lanes::absF(u[g]), limit) << (g * W);
    }
    return flagged;
}

// Standardisation with the outlier pre-filter, and what later steps need of u when their map
// is made: its sum (float by (I1)) and its extremes (max/min keep the current extreme on ties
// and NaNs, exactly like the scalar strict comparisons, so they start from the first volume).
// Outliers count in the lanes that are assessed and scaled (r.checked).
template <bool kSum, bool kExtremes>
inline void standardiseBlock(float* block, const RangeParams& p, const RawStats& r, unsigned assessed,
                      const WorkerScratch& scratch, F* sumOut, F* maxOut, F* minOut) {
    const std::int32_t T = p.volumes;
    const unsigned outlierLanes = r.checked;
    const F limit = Lanes::setF(p.maxDeviation);
    F sumU[NF], maxU[NF], minU[NF], u[NF];
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) sumU[g] = maxU[g] = minU[g] = Lanes::zeroF();
    unsigned pending = 0;  // lanes flagged at the previous volume, tested once its successor exists
    if (T > 0) {
        pending = standardiseRow(block, r, limit, u) & assessed;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) sumU[g] = maxU[g] = minU[g] = u[g];
        if (pending != 0) scratch.outlierCounts[0] += bitCount(pending & outlierLanes);
    }
    for (std::int32_t t = 1; t < T; ++t) {
        unsigned flagged = standardiseRow(block + t * V, r, limit, u) & assessed;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            if (kSum) sumU[g] = Lanes::addF(sumU[g], u[g]);
            if (kExtremes) {
                maxU[g] = Lanes::maxF(u[g], maxU[g]);
                minU[g] = Lanes::minF(u[g], minU[g]);
            }
        }
        if (pending != 0) countSpikes(block, t - 1, T, pending, p.spikeDefinition, scratch.spikeCounts);
        if (flagged != 0) scratch.outlierCounts[t] += bitCount(flagged & outlierLanes);
        pending = flagged;
    }
    if (pending != 0) countSpikes(block, T - 1, T, pending, p.spikeDefinition, scratch.spikeCounts);
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        sumOut[g] = sumU[g];
        maxOut[g] = maxU[g];
        minOut[g] = minU[g];
    }
}

}  // namespace
}  // namespace QUALMIRA_SWEEP_NS
