// The fast sweep against the straightforward one, bit for bit, on every path and worker count.
#include "stats/fast_sweep.h"

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/worker_threads.h"
#include "stats/reference_sweep.h"

namespace {

// A small deterministic generator, the same on every platform.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed * 2862933555777941757ull + 3037000493ull) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return std::uint32_t(state_ >> 32);
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    double unit() { return next() / 4294967296.0; }

private:
    std::uint64_t state_;
};

std::int16_t clampToInt16(double x) {
    if (x < -32768.0) return -32768;
    if (x > 32767.0) return 32767;
    return std::int16_t(std::floor(x + 0.5));
}

enum VoxelKind {
    kDim,           // mean at most 100
    kConstant,      // one value, sd 0
    kNearHundred,   // mean within a few units of 100, either side
    kSignal,        // brain-like level with noise and spikes, first and last volumes included
    kInt16Limits,   // values at and near -32768 and 32767, and where the bytes of an int16 turn over
    kAlternating,   // strong lag-1 and lag-2 structure
    kOneStep,       // a constant with one volume one higher: sd 1/sqrt(volumes), at or below 0.01 when long
    kWideValues,    // values of very different magnitudes, some negative: outside the float path's proof
    kKindCount
};

// Values whose widening to float goes wrong first when a sign or a byte is mishandled.
const std::int16_t kEdgeValues[] = {-32768, -32767, -32766, -257, -256, -255, -129, -128, -1,
                                    0,      1,      127,    128,  255,  256,  32765, 32766, 32767};

void fillVoxel(VoxelKind kind, Noise& noise, std::int32_t volumes, std::int16_t* x) {
    switch (kind) {
        case kDim: {
            int level = noise.between(-50, 100);
            for (std::int32_t t = 0; t < volumes; ++t)
                x[t] = std::int16_t(level + noise.between(-20, 20) * (level < 80 ? 1 : 0));
            break;
        }
        case kConstant: {
            static const std::int16_t kLevels[] = {0, 100, 101, 500, -32768, 32767};
            std::int16_t c = kLevels[noise.below(6)];
            for (std::int32_t t = 0; t < volumes; ++t) x[t] = c;
            break;
        }
        case kNearHundred: {
            int spread = noise.between(0, 3);
            for (std::int32_t t = 0; t < volumes; ++t)
                x[t] = std::int16_t(100 + noise.between(-spread, spread) + noise.between(0, 1));
            break;
        }
        case kSignal: {
            double level = noise.between(150, 3000), sd = level * (0.005 + 0.05 * noise.unit());
            for (std::int32_t t = 0; t < volumes; ++t) {
                double value = level + sd * (noise.unit() + noise.unit() + noise.unit() - 1.5) * 2.0;
                bool edge = t == 0 || t == volumes - 1;
                if (noise.below(edge ? 4 : 40) == 0) value += (noise.below(2) ? 1 : -1) * sd * noise.between(3, 12);
                x[t] = clampToInt16(value);
            }
            break;
        }
        case kInt16Limits: {
            int variant = noise.below(3);
            for (std::int32_t t = 0; t < volumes; ++t) {
                int r = noise.below(4);
                if (variant == 0)  // mean near 0: not assessed
                    x[t] = r == 0   ? -32768
                           : r == 1 ? 32767
                           : r == 2 ? std::int16_t(32767 - noise.below(3))
                                    : std::int16_t(-32768 + noise.below(3));
                else if (variant == 1)  // the two extremes in a fixed pattern, mean far above 100
                    x[t] = t % 7 == 3 ? -32768 : 32767;
                else  // near the top, with the edge values now and then
                    x[t] = r == 0 ? kEdgeValues[noise.below(18)] : std::int16_t(32767 - noise.below(3));
            }
            break;
        }
        case kAlternating: {
            int level = noise.between(101, 2000), step = noise.between(1, 50), period = noise.between(1, 3);
            for (std::int32_t t = 0; t < volumes; ++t) x[t] = std::int16_t(level + ((t / period) % 2 ? step : -step));
            break;
        }
        case kOneStep: {
            static const std::int16_t kLevels[] = {101, 500, 4097, 32766};
            std::int16_t c = kLevels[noise.below(4)];
            for (std::int32_t t = 0; t < volumes; ++t) x[t] = c;
            if (volumes > 0) x[noise.below(volumes)] = std::int16_t(c + 1);
            break;
        }
        case kWideValues: {
            for (std::int32_t t = 0; t < volumes; ++t) {
                double magnitude = std::pow(10.0, noise.between(0, 4)) * (1.0 + 2.0 * noise.unit());
                x[t] = clampToInt16(noise.below(5) == 0 ? -magnitude : magnitude + 100.0);
            }
            break;
        }
        default:
            break;
    }
}

// Inputs and outputs of one sweep, with map arrays for the kinds that are made.
struct SweepBuffers {
    std::vector<float> tsnr, autocorr, outlier, timeCourse;
    std::vector<std::int32_t> outlierCounts, spikeCounts;

    SweepData bind(SweepData data) {
        data.tsnrValues = tsnr.empty() ? nullptr : tsnr.data();
        data.autocorrValues = autocorr.empty() ? nullptr : autocorr.data();
        data.outlierValues = outlier.empty() ? nullptr : outlier.data();
        data.timeCourse = timeCourse.data();
        data.outlierCounts = outlierCounts.data();
        data.spikeCounts = spikeCounts.data();
        return data;
    }
};

struct SweepCase {
    std::string name;
    std::int32_t dimX, dimY, dimZ, volumes;
    float maxDeviation, spikeDefinition;
    bool tsnr, autocorr, outlier;
    bool brain;  // a head-shaped signal instead of mixed voxel kinds
    std::uint64_t seed;
    int kind = -1;  // one VoxelKind for every voxel; -1 mixes them
};

std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.name; }

// Values of a small head: a bright ellipsoid with slow drift, correlated noise and a few volumes
// of motion that reach many voxels at once, in a dim background.
void fillBrain(const SweepCase& c, Noise& noise, std::vector<std::int16_t>& values) {
    const std::int32_t T = c.volumes;
    std::vector<double> motion(std::size_t(T) + 1, 0.0);
    for (std::int32_t t = 0; t < T; ++t)
        if (noise.below(25) == 0 || t == T - 1) motion[t] = (noise.below(2) ? 1.0 : -1.0) * noise.between(3, 15);
    std::size_t v = 0;
    for (std::int32_t z = 0; z < c.dimZ; ++z)
        for (std::int32_t y = 0; y < c.dimY; ++y)
            for (std::int32_t x = 0; x < c.dimX; ++x, ++v) {
                double dx = (x - c.dimX / 2.0) / (c.dimX * 0.4), dy = (y - c.dimY / 2.0) / (c.dimY * 0.45);
                double dz = (z - c.dimZ / 2.0) / (c.dimZ * 0.5);
                double r = dx * dx + dy * dy + dz * dz;
                double level = r < 1.0 ? 600.0 + 500.0 * (1.0 - r) : 20.0 + 90.0 * noise.unit();
                double sd = level * 0.02, previous = 0.0;
                for (std::int32_t t = 0; t < T; ++t) {
                    previous = 0.4 * previous + sd * (noise.unit() - 0.5) * 3.0;
                    double value = level * (1.0 + 0.0002 * t) + previous + (r < 1.0 ? motion[t] * sd * (1.0 - r) : 0.0);
                    values[v * std::size_t(T) + std::size_t(t)] = clampToInt16(value);
                }
            }
}

class FastSweepMatchesReference : public ::testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override {
        const SweepCase& c = GetParam();
        data = SweepData{};
        data.dimX = c.dimX;
        data.dimY = c.dimY;
        data.dimZ = c.dimZ;
        data.volumeCount = c.volumes;
        data.maxDeviation = c.maxDeviation;
        data.spikeDefinition = c.spikeDefinition;
        voxels = std::size_t(sweepVoxelCount(data));
        values.assign(voxels * std::size_t(c.volumes) + 1, 0);
        Noise noise(c.seed);
        if (c.brain) {
            fillBrain(c, noise, values);
        } else {
            // Runs of one kind, so that whole blocks share a kind as well as mixing at their edges.
            VoxelKind kind = c.kind >= 0 ? VoxelKind(c.kind) : kDim;
            for (std::size_t v = 0; v < voxels; ++v) {
                if (c.kind < 0 && noise.below(5) == 0) kind = VoxelKind(noise.below(kKindCount));
                fillVoxel(kind, noise, c.volumes, values.data() + v * std::size_t(c.volumes));
            }
        }
        data.vtcValues = values.data();
        // The straightforward sweep reads the single-precision copy the rules describe; the fast
        // one reads the host's values themselves.
        const std::vector<float> copy(values.begin(), values.end());
        reference = freshBuffers();
        sweepVoxelsReference(reference.bind(data), copy.data());
    }

    SweepBuffers freshBuffers() const {
        const SweepCase& c = GetParam();
        SweepBuffers b;
        // Counters start from a pattern: the sweep adds to them.
        for (std::int32_t t = 0; t < c.volumes; ++t) {
            b.outlierCounts.push_back(t % 3);
            b.spikeCounts.push_back(t % 5);
        }
        b.timeCourse.assign(std::size_t(c.volumes) + 1, -1.0f);
        if (c.tsnr) b.tsnr.assign(voxels, -5.0f);
        if (c.autocorr) b.autocorr.assign(voxels, -5.0f);
        if (c.outlier) b.outlier.assign(voxels, -5.0f);
        return b;
    }

    // Every worker of the crew takes part from the first chunk on, so that the chunks really are
    // spread over them.
    SweepBuffers runFast(SweepPath path, int workers) const {
        SweepBuffers b = freshBuffers();
        std::vector<unsigned char> scratch(std::size_t(workers) * fastSweepWorkerBytes(data.volumeCount));
        WorkerCrew crew{};
        crew.gatherWorkers = workers;
        startWorkerCrew(crew, workers);
        sweepVoxelsFast(b.bind(data), path, crew, scratch.data());
        endWorkerCrew(crew);
        return b;
    }

    static void expectSameFloats(const std::vector<float>& expected, const std::vector<float>& actual, const char* what) {
        ASSERT_EQ(expected.size(), actual.size()) << what;
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (bitsOf(expected[i]) != bitsOf(actual[i]) && differing++ == 0) first = i;
        EXPECT_EQ(0u, differing) << what << ": first at " << first << ", expected " << expected[first] << " (0x"
                                 << std::hex << bitsOf(expected[first]) << "), got " << actual[first] << " (0x"
                                 << bitsOf(actual[first]) << ")";
    }

    static void expectSame(const SweepBuffers& expected, const SweepBuffers& actual) {
        expectSameFloats(expected.tsnr, actual.tsnr, "TSNR map");
        expectSameFloats(expected.autocorr, actual.autocorr, "autocorrelation map");
        expectSameFloats(expected.outlier, actual.outlier, "outlier map");
        expectSameFloats(expected.timeCourse, actual.timeCourse, "time course");
        EXPECT_EQ(expected.outlierCounts, actual.outlierCounts);
        EXPECT_EQ(expected.spikeCounts, actual.spikeCounts);
    }

    std::vector<SweepPath> paths() const {
        std::vector<SweepPath> available{SweepPath::Sse2};
        if (sweepPathAvailable(SweepPath::Avx2)) available.push_back(SweepPath::Avx2);
        return available;
    }

    SweepData data;
    std::size_t voxels = 0;
    std::vector<std::int16_t> values;
    SweepBuffers reference;
};

const char* pathName(SweepPath path) { return path == SweepPath::Avx2 ? "AVX2" : "SSE2"; }

TEST_P(FastSweepMatchesReference, OnEveryPathAndWorkerCount) {
    int machine = availableProcessorCount();
    for (SweepPath path : paths())
        for (int workers : {1, 2, 3, machine}) {
            SCOPED_TRACE(std::string(pathName(path)) + ", " + std::to_string(workers) + " workers");
            expectSame(reference, runFast(path, workers));
        }
}

// Every worker sets the run's floating-point environment itself, whatever the calling thread
// (and, natively, the threads it starts) had: here flush-to-zero, denormals-are-zero and
// rounding upwards.
TEST_P(FastSweepMatchesReference, WhateverTheCallersFloatingPointEnvironment) {
    const unsigned int saved = _mm_getcsr();
    for (SweepPath path : paths()) {
        SCOPED_TRACE(pathName(path));
        _mm_setcsr(0x1F80u | 0x8000u | 0x0040u | 0x4000u);
        SweepBuffers fast = runFast(path, 3);
        _mm_setcsr(saved);
        expectSame(reference, fast);
    }
}

const float kBelowOne = 0.99999994f;

INSTANTIATE_TEST_SUITE_P(
    GeneratedData, FastSweepMatchesReference,
    ::testing::Values(
        // name, dimX, dimY, dimZ, volumes, maxDeviation, spikeDefinition, tsnr, autocorr, outlier, brain, seed[, kind]
        SweepCase{"NoVolumes", 5, 3, 2, 0, 4, 3, true, true, true, false, 1},
        SweepCase{"OneVolume", 9, 3, 2, 1, 4, 3, true, true, true, false, 2},
        SweepCase{"OneVolumeNegativeThreshold", 9, 3, 2, 1, -1, -1, true, true, true, false, 3},
        SweepCase{"TwoVolumes", 9, 5, 2, 2, 0.5f, 1, true, true, true, false, 4},
        SweepCase{"ThreeVolumes", 9, 5, 2, 3, 1, 1, true, true, true, false, 5},
        SweepCase{"FourVolumes", 9, 5, 2, 4, 1, 1, true, true, true, false, 6},
        SweepCase{"FiveVolumes", 9, 5, 2, 5, 1, 1, true, true, true, false, 7},
        SweepCase{"SevenVolumes", 11, 5, 3, 7, 1.5f, 1, true, true, true, false, 8},
        SweepCase{"EightVolumes", 11, 5, 3, 8, 1.5f, 1, true, true, true, false, 9},
        SweepCase{"SeventeenVolumes", 13, 7, 3, 17, 2, 1.5f, true, true, true, false, 10},
        SweepCase{"DefaultThresholds", 13, 7, 3, 64, 4, 3, true, true, true, false, 11},
        SweepCase{"DefaultMapsOnly", 13, 7, 3, 61, 4, 3, true, false, true, false, 12},
        SweepCase{"NoMaps", 13, 7, 3, 30, 2, 1, false, false, false, false, 13},
        SweepCase{"AutocorrelationOnly", 13, 7, 3, 33, 2, 1, false, true, false, false, 14},
        SweepCase{"LowThresholds", 10, 10, 2, 40, kBelowOne, 0.5f, true, true, true, false, 15},
        SweepCase{"ZeroThresholds", 10, 10, 2, 26, 0, 0, true, true, true, false, 16},
        SweepCase{"NegativeThresholds", 10, 10, 2, 25, -1, -1, true, true, true, false, 17},
        SweepCase{"SingleVoxel", 1, 1, 1, 12, 1, 1, true, true, true, false, 18},
        SweepCase{"EmptyAxis", 4, 0, 3, 12, 1, 1, true, true, true, false, 19},
        SweepCase{"Head", 24, 20, 6, 60, 3, 2, true, true, true, true, 20},
        SweepCase{"HeadDefaultSettings", 23, 19, 5, 97, 4, 3, true, false, true, true, 21},
        SweepCase{"Int16Extremes", 11, 3, 2, 37, 1, 1, true, true, true, false, 22, kInt16Limits},
        SweepCase{"Int16ExtremesDefaultSettings", 17, 3, 1, 300, 4, 3, true, false, true, false, 23, kInt16Limits},
        // sd 1/sqrt(10050) is below the 0.01 guard: centred, not standardised, though not constant.
        SweepCase{"LongSeriesAtTheGuard", 9, 2, 1, 10050, 4, 3, true, true, true, false, 24, kOneStep},
        // Sums beyond 2^24, where adding a whole number to a float rounds.
        SweepCase{"LongSeriesMixed", 13, 1, 1, 20001, 3, 2, true, true, true, false, 25}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

struct WorkerCountCase {
    const char* name;
    std::int32_t dimX, dimY, dimZ, volumes;
    int requested;
    int expected;        // by hand: 2^20 values per worker at most when the sweep chooses
    bool upToMachine;    // ... and no more than the processors
};

std::ostream& operator<<(std::ostream& out, const WorkerCountCase& c) { return out << c.name; }

class SweepWorkerCount : public ::testing::TestWithParam<WorkerCountCase> {};

TEST_P(SweepWorkerCount, FollowsTheRequestOrTheWorkUpToTheBlocks) {
    const WorkerCountCase& c = GetParam();
    SweepData data{};
    data.dimX = c.dimX;
    data.dimY = c.dimY;
    data.dimZ = c.dimZ;
    data.volumeCount = c.volumes;
    const int machine = availableProcessorCount();
    const int expected = c.upToMachine && machine < c.expected ? machine : c.expected;
    EXPECT_EQ(expected, sweepWorkerCount(data, c.requested));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepWorkerCount,
    ::testing::Values(WorkerCountCase{"AsRequested", 10, 10, 1, 5, 3, 3, false},
                      WorkerCountCase{"NoMoreThanBlocks", 10, 10, 1, 5, 40, 13, false},  // 100 voxels: 13 blocks of 8
                      WorkerCountCase{"NoMoreThanACrewHolds", 100, 100, 10, 5, 100, kMaxWorkers, false},
                      WorkerCountCase{"OneForLittleWork", 10, 10, 1, 5, 0, 1, false},
                      WorkerCountCase{"OneBelowTheShareOfTwo", 1024, 1023, 1, 2, 0, 1, false},
                      WorkerCountCase{"ThreeForThreeMillionValues", 1024, 1024, 1, 3, 0, 3, true},
                      WorkerCountCase{"ProcessorsForAHead", 64, 64, 36, 300, 0, 42, true},  // 44236800 / 2^20
                      // 506 by the values, but a crew holds kMaxWorkers
                      WorkerCountCase{"ProcessorsForAGigabyte", 96, 96, 72, 800, 0, kMaxWorkers, true},
                      WorkerCountCase{"OneForAnEmptyAxis", 10, 0, 1, 5, 8, 1, false}),
    [](const ::testing::TestParamInfo<WorkerCountCase>& info) { return info.param.name; });

TEST(FastSweepWorkerBytes, GrowWithTheVolumesAndRefuseWhatCannotFit) {
    EXPECT_GE(fastSweepWorkerBytes(300), std::size_t(300) * 10 * sizeof(float));
    EXPECT_LE(fastSweepWorkerBytes(300), std::size_t(300) * 10 * sizeof(float) + 256);
    EXPECT_GT(fastSweepWorkerBytes(0), 0u);
    if (sizeof(std::size_t) == 4) {
        EXPECT_EQ(SIZE_MAX, fastSweepWorkerBytes(INT32_MAX));
    }
}

}  // namespace
