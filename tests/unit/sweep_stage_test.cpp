// The voxel sweep over a hand-built run: map values, per-volume counts, its buffers and log line.
#include "run/sweep_stage.h"

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "run/run_memory.h"
#include "run/run_sequence.h"
#include "stats/reference_sweep.h"
#include "stats/time_course_stats.h"
#include "tests/support/host_double.h"

namespace {

// Runs the voxel sweep on small runs built in memory and checks the three maps, the per-volume
// counts, the time course buffer and the messages to the host. A test fills the fixture with
// setVoxels, sets thresholds where it needs them and calls sweep, which starts the workers before
// sweeping. Counts are then read from the run's buffers and map values from arrays the fixture
// owns. Floats are compared by bit pattern, so 0 and -0 differ and so do adjacent floats. The last
// tests vary enabled maps, failing allocations and worker counts.
#define EXPECT_SAME_FLOAT(expected, actual) EXPECT_EQ(bitsOf(expected), bitsOf(actual)) << (expected) << " vs " << (actual)

const float kUntouched = -7777.25f;  // what the maps hold before the sweep
const float kInf = std::numeric_limits<float>::infinity();

// The values index maps and the slots arrays, so all of them must keep the order TSNR,
// autocorrelation, outlier.
enum MapKind { kTsnr, kAutocorr, kOutlier };

// A run as the earlier stages leave it: grid, the host's values, settings and the map slots
// pointing at arrays of this fixture.
class VoxelSweep : public ::testing::Test {
protected:
    void SetUp() override { initAnalysisRun(run); }

    // Also runs after tests that never started the workers or whose allocation failed, and is
    // called by hand between the two sweeps of one test.
    void TearDown() override {
        endWorkerCrew(run.sweepCrew);
        releaseRunBuffer(run.timeCourse);
        releaseRunBuffer(run.outlierCounts);
        releaseRunBuffer(run.spikeCounts);
    }

    // Voxels in voxel order, each with the same number of volumes.
    void setVoxels(std::int32_t dimX, std::int32_t dimY, std::int32_t dimZ, std::int32_t volumes,
                   const std::vector<std::vector<std::int16_t>>& series) {
        run.dimX = dimX;
        run.dimY = dimY;
        run.dimZ = dimZ;
        run.sliceSize = dimX * dimY;
        run.volumeCount = volumes;
        vtc.clear();
        // Each voxel's volumes lie together: volume t of voxel v ends up at v * volumes + t.
        for (const std::vector<std::int16_t>& s : series) {
            ASSERT_EQ(std::size_t(volumes), s.size());
            vtc.insert(vtc.end(), s.begin(), s.end());
        }
        vtc.push_back(0);  // keeps data() valid for zero volumes
        run.vtcValues = vtc.data();
        // Leaves out the padding value: one voxel of 5 volumes stores 6 values and reports 5.
        run.valueCount = std::int32_t(vtc.size() - 1);
        std::size_t voxels = series.size();
        QualityMap* slots[] = {&run.maps.tsnrMap, &run.maps.autocorrMap, &run.maps.outlierMap};
        for (int k = 0; k < 3; ++k) {
            maps[k].assign(voxels, kUntouched);
            slots[k]->enabled = true;
            // The slot points into the vector, so a test that refills a map afterwards must set
            // this pointer again.
            slots[k]->values = maps[k].data();
        }
    }

    void setThresholds(float maxDeviation, float spikeDefinition) {
        run.settings.maxDeviation = maxDeviation;
        run.settings.spikeDefinition = spikeDefinition;
    }

    // As the run does it: the workers start first, then the sweep.
    void sweep() {
        ASSERT_TRUE(startSweepWorkers(run));
        ASSERT_TRUE(sweepVoxels(run));
        // Exactly one line is expected, so a test that sweeps twice has to clear logLines in
        // between.
        ASSERT_EQ(std::vector<std::string>{"Starting calculations"}, host.logLines);
        EXPECT_TRUE(host.messageBoxes.empty());
    }

    // Usable only after a sweep has allocated the counts, and before TearDown releases them.
    std::vector<std::int32_t> outliers() const { return {run.outlierCounts, run.outlierCounts + run.volumeCount}; }
    std::vector<std::int32_t> spikes() const { return {run.spikeCounts, run.spikeCounts + run.volumeCount}; }
    float map(MapKind kind, std::size_t voxel) const { return maps[kind][voxel]; }

    HostDouble host;
    AnalysisRun run;
    std::vector<std::int16_t> vtc;
    std::vector<float> maps[3];
};

using Counts = std::vector<std::int32_t>;

TEST_F(VoxelSweep, AStepInTheLastVolumeIsAnOutlierAndASpike) {
    setVoxels(1, 1, 1, 5, {{200, 200, 200, 200, 300}});
    // With sd 44.72 the values become -0.447 four times and 1.789. Volume 3 lies 1.118 from the
    // mean of its neighbours, above the spike limit, but is no outlier and so is not counted as a
    // spike.
    setThresholds(1.0f, 1.0f);
    sweep();
    // Mean 220 exactly; squared deviations 4 x 400 + 6400 = 8000, variance 2000.
    const float sd = float(std::sqrt(2000.0));
    const float low = float(-20.0 / double(sd));
    const float high = float(80.0 / double(sd));
    EXPECT_EQ((Counts{0, 0, 0, 0, 1}), outliers());
    EXPECT_EQ((Counts{0, 0, 0, 0, 1}), spikes());
    EXPECT_SAME_FLOAT(float(220.0 / double(sd)), map(kTsnr, 0));
    EXPECT_SAME_FLOAT(high, map(kOutlier, 0));
    const float u[] = {low, low, low, low, high};
    float autocorr = map(kAutocorr, 0);
    // The map holds the lag 1 and lag 2 results added in double and rounded once.
    EXPECT_SAME_FLOAT(float(double(laggedAutoCorrelation(5, u, 1)) + double(laggedAutoCorrelation(5, u, 2))), autocorr);
    // By hand from the deviations -20, -20, -20, -20, 80: the odd count is cut to 4, so lag 1 has
    // 3 pairs, 1200 / (3 * 2000) = 0.2, and lag 2 has 2 pairs, 800 / (2 * 2000) = 0.2.
    EXPECT_NEAR(0.4, autocorr, 1e-5);
    for (int t = 0; t < 5; ++t) EXPECT_SAME_FLOAT(u[t], run.timeCourse[t]) << t;
}

TEST_F(VoxelSweep, AStepInAMiddleVolumeIsAnOutlierAndASpike) {
    setVoxels(1, 1, 1, 6, {{200, 200, 300, 200, 200, 200}});
    setThresholds(1.0f, 1.0f);
    sweep();
    const float mean = float(1300.0 / 6.0);
    // The mean is not exact here, so the expected sd repeats the rounding steps: the sum goes back
    // to float after every addition, and so does the variance after dividing by 5. Rounding once
    // at the end could differ in the last bit.
    float squares = 0.0f;
    for (double x : {200.0, 200.0, 300.0, 200.0, 200.0, 200.0})
        squares = float(double(squares) + (x - double(mean)) * (x - double(mean)));
    const float sd = float(std::sqrt(double(float(double(squares) / 5.0))));
    EXPECT_EQ((Counts{0, 0, 1, 0, 0, 0}), outliers());
    EXPECT_EQ((Counts{0, 0, 1, 0, 0, 0}), spikes());
    float peak = map(kOutlier, 0);
    EXPECT_SAME_FLOAT(float((300.0 - double(mean)) / double(sd)), peak);
    // The step deviates by 83.33 and the sd is 40.82, which gives 2.041.
    EXPECT_NEAR(5.0 / std::sqrt(6.0), peak, 1e-6);
    EXPECT_SAME_FLOAT(float(double(mean) / double(sd)), map(kTsnr, 0));
}

// 202, 198, 202, 198, 200: mean 200 and sd 2 exactly, so u = 1, -1, 1, -1, 0; the spike
// differences are 2, 2, 2 and 1.5 at volumes 0 to 3.
struct ThresholdCase {
    float maxDeviation;
    // Compared with the distance from the neighbours. Volume 3 has differences of 2 and 1 to its
    // neighbours, hence 1.5, while volume 4 has one neighbour and a difference of 1.
    float spikeDefinition;
    Counts outliers;
    Counts spikes;
};

class VoxelSweepThresholds : public VoxelSweep, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(VoxelSweepThresholds, CountOnlyMagnitudesStrictlyAbove) {
    const ThresholdCase& c = GetParam();
    setVoxels(1, 1, 1, 5, {{202, 198, 202, 198, 200}});
    setThresholds(c.maxDeviation, c.spikeDefinition);
    sweep();
    EXPECT_EQ(c.outliers, outliers());
    EXPECT_EQ(c.spikes, spikes());
    EXPECT_SAME_FLOAT(100.0f, map(kTsnr, 0));
    EXPECT_SAME_FLOAT(0.0f, map(kAutocorr, 0));  // lag 1 gives -1, lag 2 gives 1
    EXPECT_SAME_FLOAT(1.0f, map(kOutlier, 0));   // magnitudes tie: the positive one
    const float u[] = {1, -1, 1, -1, 0};
    for (int t = 0; t < 5; ++t) EXPECT_SAME_FLOAT(u[t], run.timeCourse[t]) << t;
}

// The largest float below 1, so a magnitude of exactly 1 passes this limit and fails a limit of 1.
const float kBelowOne = std::nextafter(1.0f, 0.0f);

// Neighbouring cases sit on either side of a limit. In the first, a spike limit of 0 still counts
// nothing because no volume is an outlier. In the last, -1 lets even u = 0 at volume 4 count as an
// outlier, but its difference of 1 stays below the spike limit.
INSTANTIATE_TEST_SUITE_P(
    ExactSeries, VoxelSweepThresholds,
    ::testing::Values(ThresholdCase{1.0f, 0.0f, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
                      ThresholdCase{kBelowOne, 2.0f, {1, 1, 1, 1, 0}, {0, 0, 0, 0, 0}},
                      ThresholdCase{kBelowOne, 1.5f, {1, 1, 1, 1, 0}, {1, 1, 1, 0, 0}},
                      ThresholdCase{0.5f, std::nextafter(1.5f, 0.0f), {1, 1, 1, 1, 0}, {1, 1, 1, 1, 0}},
                      ThresholdCase{-1.0f, std::nextafter(1.5f, 0.0f), {1, 1, 1, 1, 1}, {1, 1, 1, 1, 0}}));

TEST_F(VoxelSweep, MeanOfExactlyOneHundredIsNotAssessed) {
    // The means are 100 and 101. The second voxel has sd 57.7 and values of +-0.866, so it passes
    // both limits at every volume; a count of 2 would mean that the first voxel was counted too.
    setVoxels(2, 1, 1, 4, {{50, 150, 50, 150}, {51, 151, 51, 151}});
    setThresholds(0.5f, 0.5f);
    sweep();
    for (MapKind kind : {kTsnr, kAutocorr, kOutlier}) EXPECT_SAME_FLOAT(0.0f, map(kind, 0)) << kind;
    // The same shape one higher is assessed and counted everywhere.
    EXPECT_EQ((Counts{1, 1, 1, 1}), outliers());
    EXPECT_EQ((Counts{1, 1, 1, 1}), spikes());
    EXPECT_GT(map(kTsnr, 1), 1.0f);
}

TEST_F(VoxelSweep, ConstantSeriesGivesInfiniteTsnrAndNoCounts) {
    setVoxels(1, 1, 1, 4, {{500, 500, 500, 500}});
    setThresholds(0.0f, 0.0f);
    sweep();
    // 500 / 0 is kept as infinity, while the other two maps get a plain 0 and not the NaN of 0 /
    // 0.
    EXPECT_SAME_FLOAT(kInf, map(kTsnr, 0));
    EXPECT_SAME_FLOAT(0.0f, map(kAutocorr, 0));
    EXPECT_SAME_FLOAT(0.0f, map(kOutlier, 0));
    EXPECT_EQ((Counts{0, 0, 0, 0}), outliers());
    EXPECT_EQ((Counts{0, 0, 0, 0}), spikes());
}

TEST_F(VoxelSweep, TwoVolumesTestOnlyTheirOneNeighbour) {
    setVoxels(1, 1, 1, 2, {{200, 300}});
    setThresholds(0.5f, 1.0f);
    sweep();
    const float sd = float(std::sqrt(5000.0));
    const float high = float(50.0 / double(sd));
    EXPECT_EQ((Counts{1, 1}), outliers());
    EXPECT_EQ((Counts{1, 1}), spikes());  // |u0 - u1| = sqrt 2 at both ends
    EXPECT_SAME_FLOAT(float(250.0 / double(sd)), map(kTsnr, 0));
    // Two volumes less lag 2 leave 0 pairs, so lag 2 is 0 / 0 and makes the whole sum NaN.
    EXPECT_TRUE(std::isnan(map(kAutocorr, 0)));  // no lag-2 pairs
    EXPECT_SAME_FLOAT(high, map(kOutlier, 0));   // -high and high tie: the positive one
}

TEST_F(VoxelSweep, ThreeVolumesTestTheMiddleAgainstBothNeighbours) {
    // The values become -0.577, 1.155, -0.577. All three differ from their neighbours by 1.732,
    // but only the middle one is an outlier.
    setVoxels(1, 1, 1, 3, {{200, 300, 200}});
    setThresholds(1.0f, 1.0f);
    sweep();
    EXPECT_EQ((Counts{0, 1, 0}), outliers());
    EXPECT_EQ((Counts{0, 1, 0}), spikes());
    // The odd count 3 is cut to 2, which again leaves no pairs at lag 2.
    EXPECT_TRUE(std::isnan(map(kAutocorr, 0)));
}

TEST_F(VoxelSweep, SingleVolumeHasNaNTsnrAndIsNeverASpike) {
    // A negative threshold lets every first condition pass; with one volume there is no
    // neighbour to compare with, so nothing may be counted (nor read past the series).
    setVoxels(2, 1, 1, 1, {{300}, {50}});
    setThresholds(-1.0f, -1.0f);
    sweep();
    EXPECT_EQ((Counts{0}), outliers());
    EXPECT_EQ((Counts{0}), spikes());
    // The variance of a single value is 0 / 0, so the TSNR is NaN. The second voxel, with mean 50,
    // is not assessed and gets 0.
    EXPECT_TRUE(std::isnan(map(kTsnr, 0)));
    EXPECT_SAME_FLOAT(0.0f, map(kAutocorr, 0));
    EXPECT_SAME_FLOAT(0.0f, map(kOutlier, 0));
    for (MapKind kind : {kTsnr, kAutocorr, kOutlier}) EXPECT_SAME_FLOAT(0.0f, map(kind, 1)) << kind;
}

TEST_F(VoxelSweep, NoVolumesWritesZeroEverywhere) {
    // A result of 0 instead of kUntouched shows that the maps were written even without data.
    setVoxels(2, 2, 1, 0, {{}, {}, {}, {}});
    sweep();
    for (MapKind kind : {kTsnr, kAutocorr, kOutlier})
        for (std::size_t v = 0; v < 4; ++v) EXPECT_SAME_FLOAT(0.0f, map(kind, v)) << kind << " " << v;
}

TEST_F(VoxelSweep, EmptyAxisVisitsNoVoxel) {
    setVoxels(2, 0, 1, 3, {});
    // With no voxels setVoxels leaves the maps empty, so one guard element is added to show a
    // stray write.
    maps[kTsnr].assign(1, kUntouched);
    run.maps.tsnrMap.values = maps[kTsnr].data();
    sweep();
    EXPECT_SAME_FLOAT(kUntouched, map(kTsnr, 0));
    EXPECT_EQ((Counts{0, 0, 0}), outliers());
}

TEST_F(VoxelSweep, MapValuesFollowTheVoxelOrder) {
    // Voxel v has mean 150 + 10 v and sd 2, so its TSNR is 75 + 5 v; voxel 5 is dim.
    std::vector<std::vector<std::int16_t>> series;
    for (int v = 0; v < 12; ++v) {
        // Voxel 0 is 152, 148, 152, 148, 150, giving 150 / 2 = 75. No two voxels share an expected
        // value, so a swapped index shows up.
        std::int16_t c = std::int16_t(v == 5 ? 100 : 150 + 10 * v);
        series.push_back({std::int16_t(c + 2), std::int16_t(c - 2), std::int16_t(c + 2), std::int16_t(c - 2), c});
    }
    setVoxels(3, 2, 2, 5, series);
    sweep();
    for (int v = 0; v < 12; ++v) EXPECT_SAME_FLOAT(v == 5 ? 0.0f : 75.0f + 5.0f * v, map(kTsnr, v)) << v;
}

class VoxelSweepDisabledKind : public VoxelSweep, public ::testing::WithParamInterface<MapKind> {
protected:
    // Mixes the cases: a step, an uneven series with a jump, a dim voxel with mean 74.2 and a
    // constant one.
    void setMixedVoxels() {
        setVoxels(2, 2, 1, 6,
                  {{200, 200, 300, 200, 200, 200}, {400, 380, 390, 420, 1000, 405}, {90, 95, 80, 70, 60, 50},
                   {300, 300, 300, 300, 300, 300}});
        setThresholds(1.5f, 1.0f);
    }
};

TEST_P(VoxelSweepDisabledKind, LeavesItsMapAloneAndChangesNothingElse) {
    setMixedVoxels();
    sweep();
    // Copied because the second setup refills the maps and TearDown releases the count buffers.
    std::vector<float> allMaps[3] = {maps[0], maps[1], maps[2]};
    Counts allOutliers = outliers(), allSpikes = spikes();
    TearDown();
    host.logLines.clear();

    setMixedVoxels();
    QualityMap* slots[] = {&run.maps.tsnrMap, &run.maps.autocorrMap, &run.maps.outlierMap};
    // Has to follow setMixedVoxels, which enables all maps. The slot keeps its array, so a write
    // to the disabled map would be seen.
    slots[GetParam()]->enabled = false;
    sweep();
    for (int k = 0; k < 3; ++k)
        for (std::size_t v = 0; v < 4; ++v)
            EXPECT_SAME_FLOAT(k == GetParam() ? kUntouched : allMaps[k][v], maps[k][v]) << k << " " << v;
    EXPECT_EQ(allOutliers, outliers());
    EXPECT_EQ(allSpikes, spikes());
}

INSTANTIATE_TEST_SUITE_P(EachKind, VoxelSweepDisabledKind, ::testing::Values(kTsnr, kAutocorr, kOutlier));

class VoxelSweepAllocationFailure : public VoxelSweep, public ::testing::WithParamInterface<int> {};

TEST_P(VoxelSweepAllocationFailure, EndsTheRunAfterTellingTheUser) {
    // Listed in the order in which the sweep allocates; failAt counts from 1, hence the - 1 below.
    static const char* const kWhat[] = {"time course buffer", "per-volume outlier counts", "per-volume spike counts",
                                        "per-worker sweep buffers"};
    setVoxels(1, 1, 1, 3, {{200, 300, 200}});
    run.allocation.failAt = GetParam();
    // Calls the sweep directly, since the fixture's sweep() demands success. The failure has to
    // come before the log line and before any map value.
    EXPECT_FALSE(sweepVoxels(run));
    EXPECT_TRUE(host.logLines.empty());
    ASSERT_EQ(1u, host.messageBoxes.size());
    EXPECT_EQ(std::string("Not enough memory for the ") + kWhat[GetParam() - 1] +
                  ".\nThe plugin has been stopped.",
              host.messageBoxes[0]);
    EXPECT_SAME_FLOAT(kUntouched, map(kTsnr, 0));
}

INSTANTIATE_TEST_SUITE_P(EachBuffer, VoxelSweepAllocationFailure, ::testing::Values(1, 2, 3, 4));

// The run's worker count reaches the sweep; every count gives the straightforward sweep's results.
class VoxelSweepWorkers : public VoxelSweep, public ::testing::WithParamInterface<int> {};

TEST_P(VoxelSweepWorkers, GiveTheStraightforwardResults) {
    std::vector<std::vector<std::int16_t>> series;
    // A fixed seed gives every worker count the same data.
    std::uint32_t state = 12345;
    for (int v = 0; v < 7 * 5 * 3; ++v) {
        std::vector<std::int16_t> s;
        // Every fourth voxel is dim; the others never fall below 269, as the noise runs from -32
        // to 31.
        int level = v % 4 == 0 ? 60 : 300 + v;
        for (int t = 0; t < 9; ++t) {
            state = state * 1664525u + 1013904223u;
            // Every third voxel gets a step of 200 in the last volume to produce spikes.
            s.push_back(std::int16_t(level + int(state >> 26) - 32 + (t == 8 && v % 3 == 0 ? 200 : 0)));
        }
        series.push_back(s);
    }
    setVoxels(7, 5, 3, 9, series);
    setThresholds(2.0f, 1.0f);
    run.sweepWorkers = GetParam();
    sweep();

    std::vector<float> expected[3];
    std::vector<float> timeCourse(9);
    Counts expectedOutliers(9, 0), expectedSpikes(9, 0);
    SweepInput input{};
    input.dimX = 7;
    input.dimY = 5;
    input.dimZ = 3;
    input.volumeCount = 9;
    input.vtcValues = vtc.data();
    // Both limits must repeat those given to setThresholds above.
    input.maxDeviation = 2.0f;
    input.spikeDefinition = 1.0f;
    // Starts at 0 while the run's maps start at kUntouched, so a voxel the sweep skips is noticed.
    for (int k = 0; k < 3; ++k) expected[k].assign(series.size(), 0.0f);
    SweepOutput output{};
    output.tsnrValues = expected[kTsnr].data();
    output.autocorrValues = expected[kAutocorr].data();
    output.outlierValues = expected[kOutlier].data();
    output.timeCourse = timeCourse.data();
    output.outlierCounts = expectedOutliers.data();
    output.spikeCounts = expectedSpikes.data();
    const std::vector<float> copy(vtc.begin(), vtc.end());  // the straightforward sweep's float copy
    sweepVoxelsReference(input, copy.data(), output);

    for (int k = 0; k < 3; ++k)
        for (std::size_t v = 0; v < series.size(); ++v) EXPECT_SAME_FLOAT(expected[k][v], maps[k][v]) << k << " " << v;
    EXPECT_EQ(expectedOutliers, outliers());
    EXPECT_EQ(expectedSpikes, spikes());
    // Guards against a comparison of counts that are all zero.
    EXPECT_GT(expectedSpikes[8], 0);
    // The buffer left after the sweep must not depend on how many workers shared the voxels.
    for (int t = 0; t < 9; ++t) EXPECT_SAME_FLOAT(timeCourse[t], run.timeCourse[t]) << t;
}

INSTANTIATE_TEST_SUITE_P(Counts, VoxelSweepWorkers, ::testing::Values(0, 1, 2, 3, 64));

}  // namespace
