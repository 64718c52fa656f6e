// The block sweep written once over an instruction set's lanes; included by sweep_kernel_*.cpp.
//
// Each lane is one voxel and performs exactly the scalar operations of the straightforward sweep,
// in the same order: widen float to double, operate in double, round to float where the scalar
// code rounds. The lanes read the host's int16 values and widen them to float in registers; every
// int16 is exactly a float, so they see the very floats a single-precision copy of the values
// would hold. Everything here has internal linkage: the copies compiled for different
// instruction sets must never be merged by the linker.
//
// Exactness identities used (p = 24 significand bits of float, 53 of double, and 53 >= 2p + 2, so
// rounding an exact result first to double and then to float equals rounding it to float once,
// for + - * / and sqrt):
//  (I1) float(double(a) op double(b)) == a op b in float, for floats a and b and op one of + - /.
//       Used for the running sums of the raw and of the standardised series and for the centred
//       values x - mean, which the lanes compute in float.
//  (I2) For a float s, double(s) > 0.01 exactly when s > 0.01f: 0.01f lies below 0.01 and the
//       next float above it lies above 0.01, so no float falls between.
//  (I3) If mean/2 <= x <= 2 mean (floats, mean > 0), x - mean is exact in float (Sterbenz), so
//       double(x) - double(mean) is that float and single((x - mean) / sd) is x - mean divided
//       by sd in float, by (I1). The float difference c = x - mean proves it cheaply: if
//       |c| < mean/2 then x is in that range (x < mean/2 would round c to -mean/2 or below, and
//       x > 2 mean would round it to mean or above, both exact floats). A volume takes this path
//       only when every assessed lane passes; otherwise it divides in double like the scalar code.
//  (I4) Rounding a double y to float and back equals clearing its low 29 significand bits with
//       round-to-nearest-even (add 2^28 - 1 plus bit 29, then mask), as long as float(y) is a
//       normal number: |y| in [2^-126, 2^127), or y = 0. Every running sum of squared deviations
//       of int16 values from their float mean m stays there. The sum of the values is a whole
//       number, so m is 0 or at least 2^-31 in magnitude (at most 2^31 volumes); a nonzero
//       deviation x - m is then at least 2^-31 (x = 0), 1/2 (|m| < 1/2, x != 0) or 2^-24 (both
//       multiples of 2^-24 when |m| >= 1/2). So a nonzero sum, which never decreases, is at
//       least 2^-62; and none exceeds 2^64, since a rounded addition adds at most twice its term,
//       and there are fewer than 2^31 terms of at most 2^32 each.
// Every other step keeps the scalar code's double operations, including double square root, the
// rounding of every other running sum after each addition and the autocorrelation sums.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

#include "stats/reference_sweep.h"
#include "stats/sweep_kernel.h"

// The loops over the registers of one block row have constant trip counts; unrolled, their
// arrays live in registers.
#if defined(__clang__)
#define QUALMIRA_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define QUALMIRA_UNROLL _Pragma("GCC unroll 16")
#else
#define QUALMIRA_UNROLL
#endif

namespace {

float magnitude(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

int bitCount(unsigned bits) {
    int count = 0;
    for (; bits != 0; bits &= bits - 1) ++count;
    return count;
}

// The spike test of one voxel at volume t, for a voxel whose mean is above 100 and whose |u_t| is
// above maxDeviation (its first condition, tested by the caller). u holds the standardised series
// with the given stride. The first and the last volume compare with their one neighbour, the
// middle volumes with the mean of both; a single volume has no neighbour and is never a spike.
bool isSpike(const float* u, std::ptrdiff_t stride, std::int32_t t, std::int32_t count, float spikeDefinition) {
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

RangeParams rangeParams(const SweepData& data) {
    RangeParams p;
    p.volumes = data.volumeCount;
    p.evenVolumes = data.volumeCount - data.volumeCount % 2;
    p.volumesAsDouble = double(data.volumeCount);
    p.volumesLessOne = double(std::int64_t(data.volumeCount) - 1);
    p.lag1Pairs = double(std::int64_t(p.evenVolumes) - 1);
    p.lag2Pairs = double(std::int64_t(p.evenVolumes) - 2);
    p.maxDeviation = data.maxDeviation;
    p.spikeDefinition = data.spikeDefinition;
    return p;
}

template <class Isa, int kFloatVectors>
struct BlockSweep {
    using F = typename Isa::F;
    using D = typename Isa::D;
    static constexpr int W = Isa::kFloatLanes;  // float lanes of one vector
    static constexpr int WD = W / 2;            // double lanes of one vector
    static constexpr int NF = kFloatVectors;    // float vectors per block row
    static constexpr int ND = 2 * NF;           // double vectors per block row
    static constexpr int V = W * NF;            // voxels per block
    static constexpr unsigned kAllLanes = V == 32 ? 0xFFFFFFFFu : (1u << V) - 1u;
    static constexpr int kValuesPerLine = 64 / int(sizeof(std::int16_t));  // host values per cache line

    // The per-voxel results of a block, lane by lane.
    struct alignas(kBlockAlignment) LaneValues {
        float tsnr[V];
        float autocorr[V];
        float maximum[V];
        float minimum[V];
    };

    // Copies `lanes` consecutive voxel series of the host's values into the block as floats,
    // volume-major (missing lanes are 0), and sums each lane's values in volume order, in float by
    // (I1). Meanwhile asks the memory system for the next block's series, if any.
    static void loadBlock(const std::int16_t* source, std::int32_t volumes, int lanes, const std::int16_t* next,
                          float* block, F* sumOut) {
        const std::ptrdiff_t stride = volumes;
        F sum[NF];
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) sum[g] = Isa::zeroF();
        std::int32_t t = 0;
        if (lanes == V) {
            for (; t + W <= volumes; t += W) {
                if (next != nullptr && t % kValuesPerLine < W)
                    QUALMIRA_UNROLL
                    for (int j = 0; j < V; ++j) _mm_prefetch(reinterpret_cast<const char*>(next + j * stride + t), _MM_HINT_T0);
                QUALMIRA_UNROLL
                for (int g = 0; g < NF; ++g)
                    Isa::transposeValues(source + g * W * stride + t, stride, block + t * V + g * W, V);
                QUALMIRA_UNROLL
                for (int k = 0; k < W; ++k)
                    QUALMIRA_UNROLL
                    for (int g = 0; g < NF; ++g) sum[g] = Isa::addF(sum[g], Isa::loadF(block + (t + k) * V + g * W));
            }
        }
        for (; t < volumes; ++t) {
            QUALMIRA_UNROLL
            for (int j = 0; j < V; ++j) block[t * V + j] = j < lanes ? float(source[j * stride + t]) : 0.0f;
            QUALMIRA_UNROLL
            for (int g = 0; g < NF; ++g) sum[g] = Isa::addF(sum[g], Isa::loadF(block + t * V + g * W));
        }
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) sumOut[g] = sum[g];
    }

    // single(x) kept in double format.
    static D toSingle(D x) { return Isa::roundD(x); }

    static unsigned laneMaskD(D mask, int h) { return Isa::maskD(mask) << (h * WD); }

    // The block's per-lane statistics of the raw series, as doubles and as floats, and half of
    // each mean, the bound of the float path's proof.
    struct RawStats {
        D mean[ND], sd[ND], scaled[ND];
        F meanF[NF], sdF[NF], scaledF[NF], halfMean[NF];
        unsigned checked;  // lanes whose float path must be proven by (I3): assessed and scaled
    };

    // One volume of the standardisation: u = single((x - mean) / sd) where sd > 0.01, else
    // single(x - mean); stored over x. Returns the lanes whose |u| is above maxDeviation. Lanes
    // take the float path of (I1) and (I3); a volume where a checked lane's value leaves
    // Sterbenz's range is done again with the double division of the scalar code.
    static unsigned standardiseRow(float* row, const RawStats& r, F limit, F* u) {
        unsigned outside = 0;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            F x = Isa::loadF(row + g * W);
            F centred = Isa::subF(x, r.meanF[g]);
            u[g] = Isa::selectF(r.scaledF[g], Isa::divF(centred, r.sdF[g]), centred);
            F inside = Isa::gtF(r.halfMean[g], Isa::absF(centred));
            outside |= (~Isa::maskF(inside) & ((1u << W) - 1u)) << (g * W);
        }
        if ((outside & r.checked) != 0) {
            QUALMIRA_UNROLL
            for (int g = 0; g < NF; ++g) {
                D d0 = Isa::subD(Isa::widen(row + g * W), r.mean[2 * g]);
                D d1 = Isa::subD(Isa::widen(row + g * W + WD), r.mean[2 * g + 1]);
                D r0 = Isa::select(r.scaled[2 * g], Isa::divD(d0, r.sd[2 * g]), d0);
                D r1 = Isa::select(r.scaled[2 * g + 1], Isa::divD(d1, r.sd[2 * g + 1]), d1);
                u[g] = Isa::narrow(r0, r1);
            }
        }
        unsigned flagged = 0;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            Isa::storeF(row + g * W, u[g]);
            flagged |= Isa::gtMaskF(Isa::absF(u[g]), limit) << (g * W);
        }
        return flagged;
    }

    // Running sums of squared deviations from the mean, rounded to float after every addition,
    // by (I4).
    static void squareSums(const float* block, std::int32_t T, const D* mean, D* out) {
        D squares[ND];
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) squares[h] = Isa::zeroD();
        for (std::int32_t t = 0; t < T; ++t) {
            const float* row = block + t * V;
            QUALMIRA_UNROLL
            for (int h = 0; h < ND; ++h) {
                D d = Isa::subD(Isa::widen(row + h * WD), mean[h]);
                squares[h] = Isa::roundByBits(Isa::addD(squares[h], Isa::mulD(d, d)));
            }
        }
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) out[h] = squares[h];
    }

    // One volume of the autocorrelation sums over u - mu: the squares always, the lag-1 and lag-2
    // products when this volume ends such a pair.
    template <bool kLag1, bool kLag2>
    static void autocorrRow(const float* row, const D* mu, D* squares, D* lag1, D* lag2, D* previous1, D* previous2) {
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) {
            D du = Isa::subD(Isa::widen(row + h * WD), mu[h]);
            squares[h] = toSingle(Isa::addD(squares[h], Isa::mulD(du, du)));
            if (kLag1) lag1[h] = toSingle(Isa::addD(lag1[h], Isa::mulD(previous1[h], du)));
            if (kLag2) lag2[h] = toSingle(Isa::addD(lag2[h], Isa::mulD(previous2[h], du)));
            previous2[h] = previous1[h];
            previous1[h] = du;
        }
    }

    // The lagged autocorrelation from its product sum and the series' sd: 0 unless sd > 0.01.
    static D autocorrelation(D products, D pairs, D sd, D guard) {
        D value = toSingle(Isa::divD(products, Isa::mulD(Isa::mulD(pairs, sd), sd)));
        return Isa::select(guard, value, Isa::zeroD());
    }

    // The autocorrelation value single(A1 + A2) of every lane from the standardised block.
    static void autocorrBlock(const float* block, const RangeParams& p, const F* sumU, float* out) {
        const std::int32_t T = p.volumes, E = p.evenVolumes;
        const D count = Isa::setD(p.volumesAsDouble);
        D mu[ND], squares[ND], lag1[ND], lag2[ND], previous1[ND], previous2[ND];
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            mu[2 * g] = toSingle(Isa::divD(Isa::widenLo(sumU[g]), count));
            mu[2 * g + 1] = toSingle(Isa::divD(Isa::widenHi(sumU[g]), count));
        }
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) {
            squares[h] = lag1[h] = lag2[h] = Isa::zeroD();
            previous1[h] = previous2[h] = Isa::zeroD();
        }
        std::int32_t t = 0;
        for (; t < T && t < 1; ++t) autocorrRow<false, false>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
        for (; t < E && t < 2; ++t) autocorrRow<true, false>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
        for (; t < E; ++t) autocorrRow<true, true>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
        for (; t < T; ++t) autocorrRow<false, false>(block + t * V, mu, squares, lag1, lag2, previous1, previous2);
        const D lessOne = Isa::setD(p.volumesLessOne), guardLimit = Isa::setD(0.01);
        const D pairs1 = Isa::setD(p.lag1Pairs), pairs2 = Isa::setD(p.lag2Pairs);
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            D value[2];
            QUALMIRA_UNROLL
            for (int k = 0; k < 2; ++k) {
                int h = 2 * g + k;
                D sd = toSingle(Isa::sqrtD(toSingle(Isa::divD(squares[h], lessOne))));
                D guard = Isa::gtD(sd, guardLimit);
                D a1 = autocorrelation(lag1[h], pairs1, sd, guard);
                D a2 = autocorrelation(lag2[h], pairs2, sd, guard);
                value[k] = Isa::addD(a1, a2);
            }
            Isa::storeF(out + g * W, Isa::narrow(value[0], value[1]));
        }
    }

    // The spike tests at volume t of the given lanes, exact and scalar; the pre-filter found their
    // |u_t| above maxDeviation.
    static void countSpikes(const float* block, std::int32_t t, std::int32_t T, unsigned lanes, float spikeDefinition,
                            std::int32_t* spikeCounts) {
        for (; lanes != 0; lanes &= lanes - 1) {
            int j = 0;
            while (((lanes >> j) & 1u) == 0) ++j;
            if (isSpike(block + j, V, t, T, spikeDefinition)) spikeCounts[t] += 1;
        }
    }

    static void writeZeros(const SweepData& data, std::int64_t firstVoxel, int lanes) {
        for (int j = 0; j < lanes; ++j) {
            if (data.tsnrValues != nullptr) data.tsnrValues[firstVoxel + j] = 0.0f;
            if (data.autocorrValues != nullptr) data.autocorrValues[firstVoxel + j] = 0.0f;
            if (data.outlierValues != nullptr) data.outlierValues[firstVoxel + j] = 0.0f;
        }
    }

    // Standardisation with the outlier pre-filter, and what later steps need of u when their map
    // is made: its sum (float by (I1)) and its extremes (max/min keep the current extreme on ties
    // and NaNs, exactly like the scalar strict comparisons, so they start from the first volume).
    template <bool kSum, bool kExtremes>
    static void standardiseBlock(float* block, const RangeParams& p, const RawStats& r, unsigned assessed,
                                 unsigned outlierLanes, const WorkerScratch& scratch, F* sumOut, F* maxOut, F* minOut) {
        const std::int32_t T = p.volumes;
        const F limit = Isa::setF(p.maxDeviation);
        F sumU[NF], maxU[NF], minU[NF], u[NF];
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) sumU[g] = maxU[g] = minU[g] = Isa::zeroF();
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
                if (kSum) sumU[g] = Isa::addF(sumU[g], u[g]);
                if (kExtremes) {
                    maxU[g] = Isa::maxF(u[g], maxU[g]);
                    minU[g] = Isa::minF(u[g], minU[g]);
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

    // One block of up to V voxels. Lanes whose mean is not above 100 get 0 in every map and
    // count nothing; their other results are never used.
    static void sweepBlock(const SweepData& data, const RangeParams& p, std::int64_t firstVoxel, int lanes,
                           const std::int16_t* next, const WorkerScratch& scratch) {
        const std::int32_t T = p.volumes;
        float* block = scratch.block;
        // Mean of the raw series, also the mean inside its sd.
        F sum[NF];
        loadBlock(data.vtcValues + std::size_t(firstVoxel) * std::size_t(T), T, lanes, next, block, sum);
        const D count = Isa::setD(p.volumesAsDouble);
        RawStats r;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            r.mean[2 * g] = toSingle(Isa::divD(Isa::widenLo(sum[g]), count));
            r.mean[2 * g + 1] = toSingle(Isa::divD(Isa::widenHi(sum[g]), count));
            r.meanF[g] = Isa::narrow(r.mean[2 * g], r.mean[2 * g + 1]);
        }
        unsigned assessed = 0;
        const D hundred = Isa::setD(100.0);
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) assessed |= laneMaskD(Isa::gtD(r.mean[h], hundred), h);
        assessed &= lanes == V ? kAllLanes : (1u << lanes) - 1u;
        if (assessed == 0) {
            writeZeros(data, firstVoxel, lanes);
            return;
        }

        // Standard deviation of the raw series.
        D squares[ND];
        squareSums(block, T, r.mean, squares);
        const D lessOne = Isa::setD(p.volumesLessOne), guardLimit = Isa::setD(0.01);
        unsigned scaledLanes = 0;
        QUALMIRA_UNROLL
        for (int h = 0; h < ND; ++h) {
            r.sd[h] = toSingle(Isa::sqrtD(toSingle(Isa::divD(squares[h], lessOne))));
            r.scaled[h] = Isa::gtD(r.sd[h], guardLimit);
            scaledLanes |= laneMaskD(r.scaled[h], h);
        }
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            r.sdF[g] = Isa::narrow(r.sd[2 * g], r.sd[2 * g + 1]);
            r.scaledF[g] = Isa::gtF(r.sdF[g], Isa::setF(0.01f));  // (I2)
            r.halfMean[g] = Isa::mulF(r.meanF[g], Isa::setF(0.5f));
        }
        r.checked = assessed & scaledLanes;

        const unsigned outlierLanes = assessed & scaledLanes;
        F sumU[NF], maxU[NF], minU[NF];
        const bool sums = data.autocorrValues != nullptr, extremes = data.outlierValues != nullptr;
        if (sums && extremes)
            standardiseBlock<true, true>(block, p, r, assessed, outlierLanes, scratch, sumU, maxU, minU);
        else if (sums)
            standardiseBlock<true, false>(block, p, r, assessed, outlierLanes, scratch, sumU, maxU, minU);
        else if (extremes)
            standardiseBlock<false, true>(block, p, r, assessed, outlierLanes, scratch, sumU, maxU, minU);
        else
            standardiseBlock<false, false>(block, p, r, assessed, outlierLanes, scratch, sumU, maxU, minU);

        LaneValues values;
        QUALMIRA_UNROLL
        for (int g = 0; g < NF; ++g) {
            D q0 = Isa::divD(r.mean[2 * g], r.sd[2 * g]);
            D q1 = Isa::divD(r.mean[2 * g + 1], r.sd[2 * g + 1]);
            Isa::storeF(values.tsnr + g * W, Isa::narrow(q0, q1));
            Isa::storeF(values.maximum + g * W, maxU[g]);
            Isa::storeF(values.minimum + g * W, minU[g]);
        }
        if (data.autocorrValues != nullptr) autocorrBlock(block, p, sumU, values.autocorr);

        for (int j = 0; j < lanes; ++j) {
            const std::int64_t voxel = firstVoxel + j;
            const bool isAssessed = (assessed >> j) & 1u;
            if (data.tsnrValues != nullptr) data.tsnrValues[voxel] = isAssessed ? values.tsnr[j] : 0.0f;
            if (data.autocorrValues != nullptr) data.autocorrValues[voxel] = isAssessed ? values.autocorr[j] : 0.0f;
            if (data.outlierValues != nullptr) {
                float maximum = values.maximum[j], minimum = values.minimum[j];
                data.outlierValues[voxel] = isAssessed ? (maximum < -minimum ? minimum : maximum) : 0.0f;
            }
        }
    }

    static void sweepRange(const SweepData& data, std::int64_t first, std::int64_t end, const WorkerScratch& scratch) {
        const RangeParams p = rangeParams(data);
        for (std::int64_t b = first; b < end; b += V) {
            const int lanes = end - b < V ? int(end - b) : V;
            const std::int16_t* next =
                end - b > V ? data.vtcValues + std::size_t(b + V) * std::size_t(p.volumes) : nullptr;
            sweepBlock(data, p, b, lanes, next, scratch);
        }
    }
};

}  // namespace
