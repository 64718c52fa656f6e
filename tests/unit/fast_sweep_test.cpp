// The fast sweep against the straightforward one, bit for bit, on every target and worker count.
#include "stats/fast_sweep.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/worker_threads.h"
#include "tests/support/sweep_oracle.h"
#include "tests/support/synthetic_vtc.h"
#include "tests/support/voxel_kinds.h"

namespace {

// Runs the fast sweep on generated series and compares its buffers with those of a reference
// sweep. Each SweepCase goes through SetUp, which turns it into a SweepInput, fills the values and
// hands both to a SweepOracle; the two parameterised tests then only choose targets, worker counts
// and the caller's floating-point mode. Separate tests pin how many workers a given amount of work
// gets and how much memory one worker asks for.
struct Grid {
    std::int32_t dimX, dimY, dimZ;
};

struct Thresholds {
    float maxDeviation, spikeDefinition;
};

// The middle flag is the autocorrelation map, as kAutocorrOnly shows; the default set leaves just
// that one out.
constexpr SweepMaps kAllMaps{true, true, true};
constexpr SweepMaps kDefaultMaps{true, false, true};
constexpr SweepMaps kNoMaps{false, false, false};
constexpr SweepMaps kAutocorrOnly{false, true, false};

// Where a case's values come from: runs of mixed voxel kinds, a head, or one kind everywhere.
struct Values {
    // When this is set, SetUp calls the head generator and never looks at kind.
    bool head;
    int kind;  // the VoxelKind of every voxel; -1 mixes them
};
constexpr Values kMixed{false, -1};
constexpr Values kHead{true, -1};
// The enumerator is stored as an int so that -1 stays free to mean a mixture.
constexpr Values only(VoxelKind kind) { return Values{false, kind}; }

struct SweepCase {
    // Becomes the suffix of the test's name, so it must be unique in the suite and hold only
    // letters and digits.
    std::string name;
    Grid grid;
    std::int32_t volumes;
    Thresholds thresholds;
    SweepMaps maps;
    Values values;
    std::uint64_t seed;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SweepCase& c) { return out << c.name; }

class FastSweepMatchesReference : public ::testing::TestWithParam<SweepCase> {
protected:
    // The order matters: the grid and volume count size the storage, the storage is filled, and
    // only then does the input receive its address and go to the oracle.
    void SetUp() override {
        const SweepCase& c = GetParam();
        SweepInput input{};
        input.dimX = c.grid.dimX;
        input.dimY = c.grid.dimY;
        input.dimZ = c.grid.dimZ;
        input.volumeCount = c.volumes;
        input.maxDeviation = c.thresholds.maxDeviation;
        input.spikeDefinition = c.thresholds.spikeDefinition;
        const std::size_t voxels = std::size_t(sweepVoxelCount(input));
        // The extra element keeps data() pointing at real storage when there is nothing to sweep:
        // NoVolumes has 5 x 3 x 2 = 30 voxels but 30 x 0 + 1 = 1 element, and EmptyAxis also ends
        // up with one.
        values.assign(voxels * std::size_t(c.volumes) + 1, 0);
        if (c.values.head) {
            fillSyntheticHead(c.grid.dimX, c.grid.dimY, c.grid.dimZ, c.volumes, false, c.seed, values.data());
        } else {
            fillVoxelRuns(c.values.kind, c.seed, voxels, c.volumes, values.data());
        }
        // Set after assign, which may move the storage; resizing values later would leave the
        // input pointing at freed memory.
        input.vtcValues = values.data();
        oracle = std::make_unique<SweepOracle>(input, c.maps);
    }

    // Declared before the oracle, so it is destroyed after it and the address in the input
    // outlives its user.
    std::vector<std::int16_t> values;
    std::unique_ptr<SweepOracle> oracle;
};

TEST_P(FastSweepMatchesReference, OnEveryTargetAndWorkerCount) {
    // The last count depends on the machine and may repeat an earlier one, which only runs that
    // count twice.
    oracle->expectEveryTargetMatches({1, 2, 3, availableProcessorCount()});
}

// Every worker sets the run's floating-point environment itself, whatever the calling thread
// (and, natively, the threads it starts) had: here flush-to-zero, denormals-are-zero and
// rounding upwards.
TEST_P(FastSweepMatchesReference, WhateverTheCallersFloatingPointEnvironment) {
    // Read once before the loop, so that every target's run ends with the thread's own mode
    // restored.
    const unsigned int saved = _mm_getcsr();
    for (SweepTarget target : usableTargets()) {
        SCOPED_TRACE(sweepTargetName(target));
        // 0x1F80 keeps all exceptions masked, so the odd mode can change results but cannot trap;
        // the other bits are flush-to-zero, denormals-are-zero and round up, in that order.
        _mm_setcsr(0x1F80u | 0x8000u | 0x0040u | 0x4000u);
        SweepBuffers fast = oracle->runFast(target, 3);
        // Restored before comparing, so that neither the comparison nor the test framework runs in
        // the altered mode.
        _mm_setcsr(saved);
        oracle->expectSameAsReference(fast);
    }
}

// The largest float below 1, which is 1 - 2^-24.
const float kBelowOne = 0.99999994f;

// Each row has its own seed, so changing one changes that row's data alone. LongSeriesAtTheGuard
// depends on its length: 1/sqrt(10050) is about 0.009975, just under 0.01, while 9000 volumes
// would give about 0.01054 and miss the guard.
INSTANTIATE_TEST_SUITE_P(
    GeneratedData, FastSweepMatchesReference,
    ::testing::Values(
        SweepCase{"NoVolumes", {5, 3, 2}, 0, {4, 3}, kAllMaps, kMixed, 1},
        SweepCase{"OneVolume", {9, 3, 2}, 1, {4, 3}, kAllMaps, kMixed, 2},
        SweepCase{"OneVolumeNegativeThreshold", {9, 3, 2}, 1, {-1, -1}, kAllMaps, kMixed, 3},
        SweepCase{"TwoVolumes", {9, 5, 2}, 2, {0.5f, 1}, kAllMaps, kMixed, 4},
        SweepCase{"ThreeVolumes", {9, 5, 2}, 3, {1, 1}, kAllMaps, kMixed, 5},
        SweepCase{"FourVolumes", {9, 5, 2}, 4, {1, 1}, kAllMaps, kMixed, 6},
        SweepCase{"FiveVolumes", {9, 5, 2}, 5, {1, 1}, kAllMaps, kMixed, 7},
        SweepCase{"SevenVolumes", {11, 5, 3}, 7, {1.5f, 1}, kAllMaps, kMixed, 8},
        SweepCase{"EightVolumes", {11, 5, 3}, 8, {1.5f, 1}, kAllMaps, kMixed, 9},
        SweepCase{"SeventeenVolumes", {13, 7, 3}, 17, {2, 1.5f}, kAllMaps, kMixed, 10},
        SweepCase{"DefaultThresholds", {13, 7, 3}, 64, {4, 3}, kAllMaps, kMixed, 11},
        SweepCase{"DefaultMapsOnly", {13, 7, 3}, 61, {4, 3}, kDefaultMaps, kMixed, 12},
        SweepCase{"NoMaps", {13, 7, 3}, 30, {2, 1}, kNoMaps, kMixed, 13},
        SweepCase{"AutocorrelationOnly", {13, 7, 3}, 33, {2, 1}, kAutocorrOnly, kMixed, 14},
        SweepCase{"LowThresholds", {10, 10, 2}, 40, {kBelowOne, 0.5f}, kAllMaps, kMixed, 15},
        SweepCase{"ZeroThresholds", {10, 10, 2}, 26, {0, 0}, kAllMaps, kMixed, 16},
        SweepCase{"NegativeThresholds", {10, 10, 2}, 25, {-1, -1}, kAllMaps, kMixed, 17},
        SweepCase{"SingleVoxel", {1, 1, 1}, 12, {1, 1}, kAllMaps, kMixed, 18},
        SweepCase{"EmptyAxis", {4, 0, 3}, 12, {1, 1}, kAllMaps, kMixed, 19},
        SweepCase{"Head", {24, 20, 6}, 60, {3, 2}, kAllMaps, kHead, 20},
        SweepCase{"HeadDefaultSettings", {23, 19, 5}, 97, {4, 3}, kDefaultMaps, kHead, 21},
        SweepCase{"Int16Extremes", {11, 3, 2}, 37, {1, 1}, kAllMaps, only(kInt16Limits), 22},
        SweepCase{"Int16ExtremesDefaultSettings", {17, 3, 1}, 300, {4, 3}, kDefaultMaps, only(kInt16Limits), 23},
        // sd 1/sqrt(10050) is below the 0.01 guard: centred, not standardised, though not constant.
        SweepCase{"LongSeriesAtTheGuard", {9, 2, 1}, 10050, {4, 3}, kAllMaps, only(kOneStep), 24},
        // Sums beyond 2^24, where adding a whole number to a float rounds.
        SweepCase{"LongSeriesMixed", {13, 1, 1}, 20001, {3, 2}, kAllMaps, kMixed, 25}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

struct WorkerCountCase {
    const char* name;
    std::int32_t dimX, dimY, dimZ, volumes;
    // 0 lets the sweep choose from the amount of work; a positive number is a request, still
    // limited by the blocks and by kMaxWorkers.
    int requested;
    int expected;        // by hand: 2^20 values per worker at most when the sweep chooses
    bool upToMachine;    // ... and no more than the processors
};

std::ostream& operator<<(std::ostream& out, const WorkerCountCase& c) { return out << c.name; }

class SweepWorkerCount : public ::testing::TestWithParam<WorkerCountCase> {};

TEST_P(SweepWorkerCount, FollowsTheRequestOrTheWorkUpToTheBlocks) {
    const WorkerCountCase& c = GetParam();
    SweepInput input{};
    input.dimX = c.dimX;
    input.dimY = c.dimY;
    input.dimZ = c.dimZ;
    input.volumeCount = c.volumes;
    const int machine = availableProcessorCount();
    // Only flagged rows are lowered to the processor count: with 8 processors ProcessorsForAHead
    // expects 8 rather than 42, while AsRequested expects 3 even on a single processor.
    const int expected = c.upToMachine && machine < c.expected ? machine : c.expected;
    EXPECT_EQ(expected, sweepWorkerCount(input, c.requested));
}

// The rows around the share are exact: 1024 x 1023 x 2 = 2095104 values fall short of 2 x 2^20 =
// 2097152 and get one worker, while 1024 x 1024 x 3 is exactly three shares. An empty axis gives
// one worker even when eight are requested.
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
    // Ten floats per volume make 12000 bytes for 300 volumes; the next line allows at most 256
    // bytes on top.
    EXPECT_GE(fastSweepWorkerBytes(300), std::size_t(300) * 10 * sizeof(float));
    EXPECT_LE(fastSweepWorkerBytes(300), std::size_t(300) * 10 * sizeof(float) + 256);
    EXPECT_GT(fastSweepWorkerBytes(0), 0u);
    // With a 32-bit size_t, forty bytes for each of INT32_MAX volumes cannot be represented, and
    // SIZE_MAX is the answer that says so instead of a wrapped, small number.
    if (sizeof(std::size_t) == 4) {
        EXPECT_EQ(SIZE_MAX, fastSweepWorkerBytes(INT32_MAX));
    }
}

}  // namespace
