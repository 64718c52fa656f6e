// The block sweep written once over an instruction set's lanes; included by sweep_kernel_*.cpp.
//
// Each lane is one voxel and performs exactly the scalar operations of the straightforward sweep,
// in the same order: widen float to double, operate in double, round to float where the scalar
// code rounds. Everything here has internal linkage: the copies compiled for different
// instruction sets must never be merged by the linker.
//
// Exactness identities used (p = 24 significand bits of float, 53 of double, and 53 >= 2p + 2, so
// rounding an exact result first to double and then to float equals rounding it to float once,
// for + - * / and sqrt):
//  (I1) float(double(a) + double(b)) == a + b in float, for floats a and b. Used for the running
//       sums of the raw and of the standardised series, which the lanes add in float.
// Every other step keeps the scalar code's double operations, including double division,
// double square root and the rounding of every running sum after each addition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "stats/reference_sweep.h"
#include "stats/sweep_kernel.h"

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

// The spike tests of one voxel whose mean is above 100, over its standardised series stored with
// the given stride. Scalar and in the reference's order; a single volume has no neighbour.
void countSpikesStrided(const float* u, std::ptrdiff_t stride, std::int32_t count, float maxDeviation,
                        float spikeDefinition, std::int32_t* spikeCounts) {
    if (count < 2) return;
    if (magnitude(u[0]) > maxDeviation && magnitude(float(double(u[0]) - double(u[stride]))) > spikeDefinition)
        spikeCounts[0] += 1;
    for (std::int32_t t = 1; t + 1 < count; ++t) {
        float here = u[t * stride];
        if (!(magnitude(here) > maxDeviation)) continue;
        double neighbours = 0.5 * (double(u[(t - 1) * stride]) + double(u[(t + 1) * stride]));
        if (magnitude(float(double(here) - neighbours)) > spikeDefinition) spikeCounts[t] += 1;
    }
    std::int32_t last = count - 1;
    float lastValue = u[last * stride];
    if (magnitude(lastValue) > maxDeviation &&
        magnitude(float(double(lastValue) - double(u[(last - 1) * stride]))) > spikeDefinition)
        spikeCounts[last] += 1;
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

    // The per-voxel results of a block, lane by lane.
    struct alignas(kBlockAlignment) LaneValues {
        float tsnr[V];
        float autocorr[V];
        float maximum[V];
        float minimum[V];
    };

    // Copies `lanes` consecutive voxel series into the block, volume-major; missing lanes are 0.
    static void loadBlock(const float* source, std::int32_t volumes, int lanes, float* block) {
        const std::ptrdiff_t stride = volumes;
        if (lanes == V) {
            std::int32_t t = 0;
            for (; t + W <= volumes; t += W)
                for (int g = 0; g < NF; ++g) Isa::transpose(source + g * W * stride + t, stride, block + t * V + g * W, V);
            for (; t < volumes; ++t)
                for (int j = 0; j < V; ++j) block[t * V + j] = source[j * stride + t];
            return;
        }
        for (std::int32_t t = 0; t < volumes; ++t)
            for (int j = 0; j < V; ++j) block[t * V + j] = j < lanes ? source[j * stride + t] : 0.0f;
    }

    // single(x) kept in double format.
    static D toSingle(D x) { return Isa::roundD(x); }

    static unsigned laneMaskD(D mask, int h) { return Isa::maskD(mask) << (h * WD); }

    // One volume of the standardisation: u = single((x - mean) / sd) where sd > 0.01, else
    // single(x - mean); stored over x. Returns the lanes whose |u| is above maxDeviation.
    static unsigned standardiseRow(float* row, const D* mean, const D* sd, const D* scaled, F limit, F* u) {
        unsigned flagged = 0;
        for (int g = 0; g < NF; ++g) {
            D d0 = Isa::subD(Isa::widen(row + g * W), mean[2 * g]);
            D d1 = Isa::subD(Isa::widen(row + g * W + WD), mean[2 * g + 1]);
            D r0 = Isa::select(scaled[2 * g], Isa::divD(d0, sd[2 * g]), d0);
            D r1 = Isa::select(scaled[2 * g + 1], Isa::divD(d1, sd[2 * g + 1]), d1);
            u[g] = Isa::narrow(r0, r1);
            Isa::storeF(row + g * W, u[g]);
            flagged |= Isa::gtMaskF(Isa::absF(u[g]), limit) << (g * W);
        }
        return flagged;
    }

    // One volume of the autocorrelation sums over u - mu: the squares always, the lag-1 and lag-2
    // products when this volume ends such a pair.
    template <bool kLag1, bool kLag2>
    static void autocorrRow(const float* row, const D* mu, D* squares, D* lag1, D* lag2, D* previous1, D* previous2) {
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
        for (int g = 0; g < NF; ++g) {
            mu[2 * g] = toSingle(Isa::divD(Isa::widenLo(sumU[g]), count));
            mu[2 * g + 1] = toSingle(Isa::divD(Isa::widenHi(sumU[g]), count));
        }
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
        for (int g = 0; g < NF; ++g) {
            D value[2];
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

    static void writeZeros(const SweepData& data, std::int64_t firstVoxel, int lanes) {
        for (int j = 0; j < lanes; ++j) {
            if (data.tsnrValues != nullptr) data.tsnrValues[firstVoxel + j] = 0.0f;
            if (data.autocorrValues != nullptr) data.autocorrValues[firstVoxel + j] = 0.0f;
            if (data.outlierValues != nullptr) data.outlierValues[firstVoxel + j] = 0.0f;
        }
    }

    // One block of up to V voxels. keepSeries: standardise even when no lane is assessed, so that
    // the block ends holding every lane's u.
    static void sweepBlock(const SweepData& data, const RangeParams& p, std::int64_t firstVoxel, int lanes,
                           bool keepSeries, const WorkerScratch& scratch) {
        const std::int32_t T = p.volumes;
        float* block = scratch.block;
        loadBlock(data.vtcData + std::size_t(firstVoxel) * std::size_t(T), T, lanes, block);

        // Mean of the raw series, also the mean inside its sd. Float sums by (I1).
        F sum[NF];
        for (int g = 0; g < NF; ++g) sum[g] = Isa::zeroF();
        for (std::int32_t t = 0; t < T; ++t)
            for (int g = 0; g < NF; ++g) sum[g] = Isa::addF(sum[g], Isa::loadF(block + t * V + g * W));
        const D count = Isa::setD(p.volumesAsDouble);
        D mean[ND];
        for (int g = 0; g < NF; ++g) {
            mean[2 * g] = toSingle(Isa::divD(Isa::widenLo(sum[g]), count));
            mean[2 * g + 1] = toSingle(Isa::divD(Isa::widenHi(sum[g]), count));
        }
        unsigned assessed = 0;
        const D hundred = Isa::setD(100.0);
        for (int h = 0; h < ND; ++h) assessed |= laneMaskD(Isa::gtD(mean[h], hundred), h);
        assessed &= lanes == V ? kAllLanes : (1u << lanes) - 1u;
        if (assessed == 0 && !keepSeries) {
            writeZeros(data, firstVoxel, lanes);
            return;
        }

        // Standard deviation of the raw series.
        D squares[ND];
        for (int h = 0; h < ND; ++h) squares[h] = Isa::zeroD();
        for (std::int32_t t = 0; t < T; ++t) {
            const float* row = block + t * V;
            for (int h = 0; h < ND; ++h) {
                D d = Isa::subD(Isa::widen(row + h * WD), mean[h]);
                squares[h] = toSingle(Isa::addD(squares[h], Isa::mulD(d, d)));
            }
        }
        const D lessOne = Isa::setD(p.volumesLessOne), guardLimit = Isa::setD(0.01);
        D sd[ND], scaled[ND];
        unsigned scaledLanes = 0;
        for (int h = 0; h < ND; ++h) {
            sd[h] = toSingle(Isa::sqrtD(toSingle(Isa::divD(squares[h], lessOne))));
            scaled[h] = Isa::gtD(sd[h], guardLimit);
            scaledLanes |= laneMaskD(scaled[h], h);
        }

        // Standardisation with the outlier pre-filter, and what later steps need of u: its sum
        // (float by (I1)) and its extremes (max/min keep the current extreme on ties and NaNs,
        // exactly like the scalar strict comparisons).
        const F limit = Isa::setF(p.maxDeviation);
        const unsigned outlierLanes = assessed & scaledLanes;
        unsigned candidates = 0;
        F sumU[NF], maxU[NF], minU[NF], u[NF];
        for (int g = 0; g < NF; ++g) sumU[g] = maxU[g] = minU[g] = Isa::zeroF();
        for (std::int32_t t = 0; t < T; ++t) {
            unsigned flagged = standardiseRow(block + t * V, mean, sd, scaled, limit, u) & assessed;
            for (int g = 0; g < NF; ++g) {
                sumU[g] = Isa::addF(sumU[g], u[g]);
                if (t == 0) {
                    maxU[g] = minU[g] = u[g];
                } else {
                    maxU[g] = Isa::maxF(u[g], maxU[g]);
                    minU[g] = Isa::minF(u[g], minU[g]);
                }
            }
            if (flagged != 0) {
                scratch.outlierCounts[t] += bitCount(flagged & outlierLanes);
                candidates |= flagged;
            }
        }
        if (assessed == 0) {  // standardised only to keep the series
            writeZeros(data, firstVoxel, lanes);
            return;
        }

        // Spike tests, exact and scalar, only for lanes with a value beyond maxDeviation.
        for (int j = 0; j < V; ++j)
            if ((candidates >> j) & 1u)
                countSpikesStrided(block + j, V, T, p.maxDeviation, p.spikeDefinition, scratch.spikeCounts);

        LaneValues values;
        for (int g = 0; g < NF; ++g) {
            D q0 = Isa::divD(mean[2 * g], sd[2 * g]);
            D q1 = Isa::divD(mean[2 * g + 1], sd[2 * g + 1]);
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
            sweepBlock(data, p, b, lanes, b + lanes == end, scratch);
        }
    }
};

}  // namespace
