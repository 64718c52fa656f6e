// Sweep kernel, second step: the standard deviation of each lane's raw series and its guard.
//
// Part of the one kernel source (stats/sweep_kernel_source.h); (I1) to (I4) are the identities of
// stats/exactness_note.h.
#pragma once

#include <cstdint>

#include "stats/sweep_lanes.h"
#include "stats/sweep_step_load.h"

namespace QUALMIRA_SWEEP_NS {
namespace {

// Running sums of squared deviations from the mean, rounded to float after every addition,
// by (I4).
inline void squareSums(const float* block, std::int32_t T, const D* mean, D* out) {
    D squares[ND];
    QUALMIRA_UNROLL
    for (int h = 0; h < ND; ++h) squares[h] = Lanes::zeroD();
    for (std::int32_t t = 0; t < T; ++t) {
        const float* row = block + t * V;
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) {
            D d = Lanes::subD(Lanes::widen(row + h * WD), mean[h]);
            squares[h] = Lanes::roundByBits(Lanes::addD(squares[h], Lanes::mulD(d, d)));
        }
    }
    QUALMIRA_UNROLL
    for (int h = 0; h < ND; ++h) out[h] = squares[h];
}

// The sd of every lane around the means already in r, whether it is above 0.01, as doubles and as
// floats, and the float path's bound; `assessed` are the lanes whose mean is above 100.
inline void rawSpread(const float* block, const RangeParams& p, unsigned assessed, RawStats& r) {
    D squares[ND];
    squareSums(block, p.volumes, r.mean, squares);
    const D lessOne = Lanes::setD(p.volumesLessOne), guardLimit = Lanes::setD(0.01);
    unsigned scaledLanes = 0;
    QUALMIRA_UNROLL
    for (int h = 0; h < ND; ++h) {
        r.sd[h] = toSingle(Lanes::sqrtD(toSingle(Lanes::divD(squares[h], lessOne))));
        r.scaled[h] = Lanes::gtD(r.sd[h], guardLimit);
        scaledLanes |= laneMaskD(r.scaled[h], h);
    }
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        r.sdF[g] = Lanes::narrow(r.sd[2 * g], r.sd[2 * g + 1]);
        r.scaledF[g] = Lanes::gtF(r.sdF[g], Lanes::setF(0.01f));  // (I2)
        r.halfMean[g] = Lanes::mulF(r.meanF[g], Lanes::setF(0.5f));
    }
    r.checked = assessed & scaledLanes;
}

}  // namespace
}  // namespace QUALMIRA_SWEEP_NS
