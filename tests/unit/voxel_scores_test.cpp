// The standardised series handed out by the sweep's kernel against the straightforward
// arithmetic (the plug-in's mean and sd, then (x - mean) / sd), bit for bit, on every target
// and worker count.
#include "stats/voxel_scores.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/worker_threads.h"
#include "stats/time_course_stats.h"
#include "tests/support/sweep_oracle.h"
#include "tests/support/synthetic_vtc.h"
#include "tests/support/voxel_kinds.h"

namespace {

// Comparing bit patterns tells -0.0 from 0.0 and lets identical NaNs match, neither of which == on
// floats does.
std::uint32_t bitsOf(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// One voxel by the straightforward code.
struct Expected {
    bool assessed;
    bool standardised;
    std::vector<float> u;
};

// Works out one voxel's expected result from its `volumes` consecutive values. The spare element
// in the series keeps its data pointer valid when there are no volumes.
Expected straightforward(const std::int16_t* x, std::int32_t volumes) {
    Expected e;
    std::vector<float> series(std::size_t(volumes) + 1);
    for (std::int32_t t = 0; t < volumes; ++t) series[std::size_t(t)] = float(x[t]);
    const float sd = timeCourseStdDev(volumes, series.data());
    const float mean = timeCourseMean(volumes, series.data());
    // Both thresholds are strict: a mean of exactly 100 is not assessed, and an sd of exactly 0.01
    // is not standardised.
    e.assessed = double(mean) > 100.0;
    e.standardised = e.assessed && double(sd) > 0.01;
    for (std::int32_t t = 0; t < volumes; ++t) {
        // Subtraction and division run in double and round to float once, at the end; rounding the
        // centred value first could change the last bit. With mean 101 and sd 2, a value of 104
        // gives 1.5; with sd 0 it stays centred, at 3.
        const double centred = double(series[std::size_t(t)]) - double(mean);
        e.u.push_back(double(sd) > 0.01 ? float(centred / double(sd)) : float(centred));
    }
    return e;
}

// What the sink saw, voxel by voxel.
struct Seen {
    std::int32_t volumes;
    int workers;
    const std::int16_t* values;
    std::vector<int> times;  // blocks that held the voxel as assessed
    // One byte per voxel, because vector<bool> packs neighbours together and writes for different
    // voxels could then touch the same memory.
    std::vector<std::uint8_t> standardised;
    std::vector<float> u;
    std::vector<int> badWorker, badValues, emptyBlocks;
};

// The sink given to scoreVoxelsFast. It notes blocks that break the rules and unpacks the others
// into per-voxel order, so that the test can compare them after the run.
void record(void* context, int worker, const ScoreBlock& block) {
    Seen& s = *static_cast<Seen*>(context);
    if (worker < 0 || worker >= s.workers) s.badWorker.push_back(worker);
    if (block.assessed == 0) s.emptyBlocks.push_back(int(block.firstVoxel));
    // A block must point at its first voxel's own values: with 64 volumes, voxel 8 starts at value
    // 512. Its standardised lanes must also be a subset of the assessed ones, so masks 0b0010 and
    // 0b0101 would be rejected.
    if (block.values != s.values + std::size_t(block.firstVoxel) * std::size_t(s.volumes) ||
        block.volumes != s.volumes || (block.standardised & ~block.assessed) != 0)
        s.badValues.push_back(int(block.firstVoxel));
    for (int j = 0; j < block.lanes; ++j) {
        // Bit j of both masks stands for voxel firstVoxel + j. Lanes that are not assessed are
        // left out, so their voxels keep a count of 0.
        if (((block.assessed >> j) & 1u) == 0) continue;
        const std::size_t voxel = std::size_t(block.firstVoxel) + std::size_t(j);
        s.times[voxel] += 1;
        s.standardised[voxel] = (block.standardised >> j) & 1u;
        // The block stores all lanes of one volume side by side, with a stride of
        // kSweepBlockVoxels even when fewer lanes are in use; the copy stores all volumes of one
        // voxel side by side.
        for (std::int32_t t = 0; t < s.volumes; ++t)
            s.u[voxel * std::size_t(s.volumes) + std::size_t(t)] = block.u[std::size_t(t) * kSweepBlockVoxels + std::size_t(j)];
    }
}

struct ScoreCase {
    std::string name;
    std::int32_t dimX, dimY, dimZ, volumes;
    bool head;
    int kind;  // a VoxelKind, or -1 for runs of mixed kinds
    std::uint64_t seed;
};

// GoogleTest prints a parameter through this operator; without it a failing case would show as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const ScoreCase& c) { return out << c.name; }

class VoxelScoresMatchStraightforward : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(VoxelScoresMatchStraightforward, OnEveryTargetAndWorkerCount) {
    const ScoreCase& c = GetParam();
    SweepInput input{};
    input.dimX = c.dimX;
    input.dimY = c.dimY;
    input.dimZ = c.dimZ;
    input.volumeCount = c.volumes;
    // The expected values do not depend on these two settings.
    input.maxDeviation = 4.0f;
    input.spikeDefinition = 3.0f;
    const std::size_t voxels = std::size_t(sweepVoxelCount(input));
    const std::size_t nt = std::size_t(c.volumes);
    // The extra element keeps the data pointer valid in the case without volumes.
    std::vector<std::int16_t> values(voxels * nt + 1, 0);
    if (c.head)
        fillSyntheticHead(c.dimX, c.dimY, c.dimZ, c.volumes, false, c.seed, values.data());
    else
        fillVoxelRuns(c.kind, c.seed, voxels, c.volumes, values.data());
    input.vtcValues = values.data();
    std::vector<Expected> expected;
    std::size_t assessed = 0;
    for (std::size_t v = 0; v < voxels; ++v) {
        expected.push_back(straightforward(values.data() + v * nt, c.volumes));
        assessed += expected.back().assessed ? 1 : 0;
    }
    // The case must reach what it tests: assessed voxels where it has any volume.
    if (c.volumes > 0 && voxels > 0) {
        EXPECT_GT(assessed, 0u);
    }

    for (SweepTarget target : usableTargets()) {
        for (int workers : {1, 2, 3, availableProcessorCount()}) {
            SCOPED_TRACE(std::string(sweepTargetName(target)) + ", " + std::to_string(workers) + " workers");
            WorkerSet set{};
            startWorkerSet(set, workers);
            // Sized from the set's actual size, which can differ from the number requested, with
            // one stretch of scratch memory per worker.
            std::vector<unsigned char> scratch(std::size_t(workerSetSize(set)) * voxelScoresWorkerBytes(c.volumes));
            // Made afresh for every run, so the counts start at 0 and no result of an earlier
            // target can pass for this one's.
            Seen seen{c.volumes, workerSetSize(set), values.data(), std::vector<int>(voxels, 0),
                      std::vector<std::uint8_t>(voxels, 0), std::vector<float>(voxels * nt, 0.0f), {}, {}, {}};
            scoreVoxelsFast(input, target, set, scratch.data(), &record, &seen);
            // The set ends before the checks, since a failing ASSERT returns from the test at once
            // and would skip a later call.
            endWorkerSet(set);
            EXPECT_TRUE(seen.badWorker.empty());
            EXPECT_TRUE(seen.badValues.empty());
            EXPECT_TRUE(seen.emptyBlocks.empty());
            std::size_t mismatches = 0;
            for (std::size_t v = 0; v < voxels; ++v) {
                const Expected& e = expected[v];
                // Exactly one block must hold an assessed voxel and none any other, so a voxel
                // left out (0) and one handed out twice (2) both fail.
                ASSERT_EQ(e.assessed ? 1 : 0, seen.times[v]) << "voxel " << v;
                if (!e.assessed) continue;
                ASSERT_EQ(e.standardised, seen.standardised[v] != 0) << "voxel " << v;
                for (std::size_t t = 0; t < nt; ++t) {
                    // The count rises only on a difference, and only the first five are described:
                    // 12 differences give five messages, and the check after the loop reports 12.
                    if (bitsOf(e.u[t]) != bitsOf(seen.u[v * nt + t]) && ++mismatches <= 5)
                        ADD_FAILURE() << "voxel " << v << " volume " << t << ": " << e.u[t] << " expected, "
                                      << seen.u[v * nt + t] << " handed out";
                }
            }
            EXPECT_EQ(0u, mismatches);
        }
    }
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. In the last case, 20001 volumes take the sum past 2^24 (16777216) once the mean
// exceeds about 839.
INSTANTIATE_TEST_SUITE_P(
    GeneratedData, VoxelScoresMatchStraightforward,
    ::testing::Values(ScoreCase{"NoVolumes", 5, 3, 2, 0, false, -1, 1},
                      ScoreCase{"OneVolume", 9, 3, 2, 1, false, -1, 2},
                      ScoreCase{"TwoVolumes", 9, 5, 2, 2, false, -1, 3},
                      ScoreCase{"SevenVolumes", 11, 5, 3, 7, false, -1, 4},
                      ScoreCase{"MixedKinds", 13, 7, 3, 64, false, -1, 5},
                      // A grid whose voxels do not fill the last block.
                      ScoreCase{"PartBlockAtTheEnd", 5, 5, 1, 33, false, kSignal, 6},
                      ScoreCase{"Head", 24, 20, 6, 60, true, -1, 7},
                      ScoreCase{"Int16Extremes", 17, 3, 1, 300, false, kInt16Limits, 8},
                      ScoreCase{"WideValues", 11, 3, 2, 45, false, kWideValues, 9},
                      ScoreCase{"NearTheMeanThreshold", 11, 3, 2, 40, false, kNearHundred, 10},
                      // sd below the 0.01 guard: assessed, centred and not standardised.
                      ScoreCase{"LongSeriesAtTheGuard", 9, 2, 1, 10050, false, kOneStep, 11},
                      // Sums beyond 2^24, where adding a whole number to a float rounds.
                      ScoreCase{"LongSeriesMixed", 13, 1, 1, 20001, false, -1, 12}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return info.param.name; });

}  // namespace
