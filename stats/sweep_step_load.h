// Sweep kernel, first step: a block's series loaded as floats and their means, the assessed lanes.
//
// Part of the one kernel source (stats/sweep_kernel_source.h); (I1) to (I4) are the identities of
// stats/exactness_note.h.
#pragma once

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "stats/sweep_lanes.h"
#include "stats/sweep_records.h"

namespace QUALMIRA_SWEEP_NS {
namespace {

constexpr int kValuesPerLine = 64 / int(sizeof(std::int16_t));  // host values per cache line

// What every block of a range shares.
struct RangeParams {
    std::int32_t volumes;
    std::int32_t evenVolumes;  // volumes cut to an even count: the lagged products end there
    double volumesAsDouble;
    double volumesLessOne;
    double lag1Pairs;
    double lag2Pairs;
    float maxDeviation;
    float spikeDefinition;
};

inline RangeParams rangeParams(const SweepInput& input) {
    RangeParams p;
    p.volumes = input.volumeCount;
    p.evenVolumes = input.volumeCount - input.volumeCount % 2;
    p.volumesAsDouble = double(input.volumeCount);
    p.volumesLessOne = double(std::int64_t(input.volumeCount) - 1);
    p.lag1Pairs = double(std::int64_t(p.evenVolumes) - 1);
    p.lag2Pairs = double(std::int64_t(p.evenVolumes) - 2);
    p.maxDeviation = input.maxDeviation;
    p.spikeDefinition = input.spikeDefinition;
    return p;
}

// single(x) kept in double format.
inline D toSingle(D x) { return Lanes::roundD(x); }

inline unsigned laneMaskD(D mask, int h) { return Lanes::maskD(mask) << (h * WD); }

// The block's per-lane statistics of the raw series, as doubles and as floats, and half of each
// mean, the bound of the float path's proof.
struct RawStats {
    D mean[ND], sd[ND], scaled[ND];
    F meanF[NF], sdF[NF], scaledF[NF], halfMean[NF];
    unsigned checked;  // lanes whose float path must be proven by (I3): assessed and scaled
};

// Copies `lanes` consecutive voxel series of the host's values into the block as floats,
// volume-major (missing lanes are 0), and sums each lane's values in volume order, in float by
// (I1). Meanwhile asks the memory system for the next block's series, if any.
inline void loadBlock(const std::int16_t* source, std::int32_t volumes, int lanes, const std::int16_t* next, float* block,
               F* sumOut) {
    const std::ptrdiff_t stride = volumes;
    F sum[NF];
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) sum[g] = Lanes::zeroF();
    std::int32_t t = 0;
    if (lanes == V) {
        for (; t + W <= volumes; t += W) {
            if (next != nullptr && t % kValuesPerLine < W)
                QUALMIRA_UNROLL
                for (int j = 0; j < V; ++j) _mm_prefetch(reinterpret_cast<const char*>(next + j * stride + t), _MM_HINT_T0);
            QUALMIRA_UNROLL
            for (int g = 0; g < NF; ++g)
                Lanes::transposeValues(source + g * W * stride + t, stride, block + t * V + g * W, V);
            QUALMIRA_UNROLL
            for (int k = 0; k < W; ++k)
                QUALMIRA_UNROLL
                for (int g = 0; g < NF; ++g) sum[g] = Lanes::addF(sum[g], Lanes::loadF(block + (t + k) * V + g * W));
        }
    }
    for (; t < volumes; ++t) {
        QUALMIRA_UNROLL
        for (int j = 0; j < V; ++j) block[t * V + j] = j < lanes ? float(source[j * stride + t]) : 0.0f;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) sum[g] = Lanes::addF(sum[g], Lanes::loadF(block + t * V + g * W));
    }
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) sumOut[g] = sum[g];
}

// The means of the raw series from their sums, into r; returns the lanes among the first `lanes`
// whose mean is above 100.
inline unsigned rawMeans(const F* sum, const RangeParams& p, int lanes, RawStats& r) {
    const D count = Lanes::setD(p.volumesAsDouble);
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        r.mean[2 * g] = toSingle(Lanes::divD(Lanes::widenLo(sum[g]), count));
        r.mean[2 * g + 1] = toSingle(Lanes::divD(Lanes::widenHi(sum[g]), count));
        r.meanF[g] = Lanes::narrow(r.mean[2 * g], r.mean[2 * g + 1]);
    }
    unsigned assessed = 0;
    const D hundred = Lanes::setD(100.0);
    QUALMIRA_UNROLL
    for (int h = 0; h < ND; ++h) assessed |= laneMaskD(Lanes::gtD(r.mean[h], hundred), h);
    return assessed & (lanes == V ? kAllLanes : (1u << lanes) - 1u);
}

}  // namespace
}  // namespace QUALMIRA_SWEEP_NS
