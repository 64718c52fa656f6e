// Sweep kernel, fourth step: the lag-1 plus lag-2 autocorrelation of each lane's standardised
// series, for the autocorrelation map.
//
// Part of the one kernel source (stats/sweep_kernel_source.h); (I1) to (I4) are the identities of
// stats/exactness_note.h.
#pragma once

#include <cstdint>

#include "stats/sweep_lanes.h"
#include "stats/sweep_step_load.h"

namespace QUALMIRA_SWEEP_NS {
namespace {

// One volume of the autocorrelation sums over u - mu: the squares always, the lag-1 and lag-2
// products when this volume ends such a pair.
template <bool kLag1, bool kLag2>
inline void autocorrRow(const float* row, const D* mu, D* squares, D* lag1, D* lag2, D* previous1, D* previous2) {
    QUALMIRA_UNROLL
    for (int h = 0; h < ND; ++h) {
        D du = Lanes::subD(Lanes::widen(row + h * WD), mu[h]);
        squares[h] = toSingle(Lanes::addD(squares[h], Lanes::mulD(du, du)));
        if (kLag1) lag1[h] = toSingle(Lanes::addD(lag1[h], Lanes::mulD(previous1[h], du)));
        if (kLag2) lag2[h] = toSingle(Lanes::addD(lag2[h], Lanes::mulD(previous2[h], du)));
        previous2[h] = previous1[h];
        previous1[h] = du;
    }
}

// The lagged autocorrelation from its product sum and the series' sd: 0 unless sd > 0.01.
inline D autocorrelation(D products, D pairs, D sd, D guard) {
    D value = toSingle(Lanes::divD(products, Lanes::mulD(Lanes::mulD(pairs, sd), sd)));
    return Lanes::select(guard, value, Lanes::zeroD());
}

// The autocorrelation value single(A1 + A2) of every lane from the standardised block and the
// float sums of its lanes (I1).
inline void autocorrBlock(const float* block, const RangeParams& p, const F* sumU, float* out) {
    const std::int32_t T = p.volumes, E = p.evenVolumes;
    const D count = Lanes::setD(p.volumesAsDouble);
    D mu[ND], squares[ND], lag1[ND], lag2[ND], previous1[ND], previous2[ND];
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        mu[2 * g] = toSingle(Lanes::divD(Lanes::widenLo(sumU[g]), count));
        mu[2 * g + 1] = toSingle(Lanes::divD(Lanes::widenHi(sumU[g]), count));
    }
    QUALMIRA_UNROLL
    for (int h = 0; h < ND; ++h) {
        squares[h] = lag1[h] = lag2[h] = Lanes::zeroD();
        previous1[h] = previous2[h] = Lanes::zeroD();
    }
    std::int32_t t = 0;
    for (; t < T && t < 1; ++t) autocorrRow<false, false>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
    for (; t < E && t < 2; ++t) autocorrRow<true, false>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
    for (; t < E; ++t) autocorrRow<true, true>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
    for (; t < T; ++t) autocorrRow<false, false>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
    const D lessOne = Lanes::setD(p.volumesLessOne), guardLimit = Lanes::setD(0.01);
    const D pairs1 = Lanes::setD(p.lag1Pairs), pairs2 = Lanes::setD(p.lag2Pairs);
    QUALMIRA_UNROLL
    for (int g = 0; g < NF; ++g) {
        D value[2];
        QUALMIRA_UNROLL
        for (int k = 0; k < 2; ++k) {
            int h = 2 * g + k;
            D sd = toSingle(Lanes::sqrtD(toSingle(Lanes::divD(squares[h], lessOne))));
            D guard = Lanes::gtD(sd, guardLimit);
            D a1 = autocorrelation(lag1[h], pairs1, sd, guard);
            D a2 = autocorrelation(lag2[h], pairs2, sd, guard);
            value[k] = Lanes::addD(a1, a2);
        }
        Lanes::storeF(out + g * W, Lanes::narrow(value[0], value[1]));
    }
}

}  // namespace
}  // namespace QUALMIRA_SWEEP_NS
