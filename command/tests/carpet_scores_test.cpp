// Tests of the carpet's z-scores and the outliers per slice against a straightforward computation here.
#include "command/measures/carpet_scores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "command/measures/data_pass.h"

namespace {

// A grid whose voxels are bright (about 1000) except where `dark` says, with a little noise, and
// a jump of `jump` in every voxel of slice `jumpZ` at volume `jumpT`.
VtcVolume makeVolume(int nx, int ny, int nz, int nt, int jumpZ, int jumpT, int jump, int darkEvery) {
    VtcVolume v;
    v.nx = nx, v.ny = ny, v.nz = nz, v.nt = nt;
    v.values.resize(std::size_t(nx) * ny * nz * nt);
    std::uint32_t state = 12345;
    for (int voxel = 0; voxel < nx * ny * nz; ++voxel) {
        const int z = voxel / (nx * ny);
        const bool dark = darkEvery > 0 && voxel % darkEvery == 0;
        for (int t = 0; t < nt; ++t) {
            state = state * 1103515245u + 12345u;
            int value = (dark ? 50 : 1000) + int((state >> 16) % 41) - 20;
            if (z == jumpZ && t == jumpT) value += jump;
            v.values[std::size_t(voxel) * nt + t] = std::int16_t(value);
        }
    }
    return v;
}

// The plug-in's rules written out once more: float sums in order, the sd around that mean with
// divisor n - 1, each z as (x - mean) / sd in double rounded to float.
struct Expected {
    std::vector<int> assessed;                // voxels with mean above 100
    std::vector<std::vector<float>> scores;   // per assessed voxel
    std::vector<std::int64_t> sliceOutliers;
    std::vector<std::int64_t> sliceAssessed;
    std::vector<std::int32_t> volumeSliceOutliers;  // [t * nz + z]
};

Expected straightforward(const VtcVolume& v, float maxDeviation) {
    Expected e;
    e.sliceOutliers.assign(std::size_t(v.nz), 0);
    e.sliceAssessed.assign(std::size_t(v.nz), 0);
    e.volumeSliceOutliers.assign(std::size_t(v.nz) * std::size_t(v.nt), 0);
    for (int voxel = 0; voxel < v.nx * v.ny * v.nz; ++voxel) {
        std::vector<float> x(std::size_t(v.nt));
        for (int t = 0; t < v.nt; ++t) x[std::size_t(t)] = float(v.values[std::size_t(voxel) * v.nt + t]);
        float sum = 0.0f;
        for (float value : x) sum = float(double(sum) + double(value));
        const float mean = float(double(sum) / double(v.nt));
        if (!(double(mean) > 100.0)) continue;
        float squares = 0.0f;
        for (float value : x) {
            const double d = double(value) - double(mean);
            squares = float(double(squares) + d * d);
        }
        const float sd = float(std::sqrt(double(float(double(squares) / double(v.nt - 1)))));
        std::vector<float> z(x.size(), 0.0f);
        for (std::size_t t = 0; t < x.size(); ++t) {
            if (!(double(sd) > 0.01)) break;
            z[t] = float((double(x[t]) - double(mean)) / double(sd));
            if (std::fabs(z[t]) > maxDeviation) {
                ++e.sliceOutliers[std::size_t(voxel / (v.nx * v.ny))];
                ++e.volumeSliceOutliers[t * std::size_t(v.nz) + std::size_t(voxel / (v.nx * v.ny))];
            }
        }
        ++e.sliceAssessed[std::size_t(voxel / (v.nx * v.ny))];
        e.assessed.push_back(voxel);
        e.scores.push_back(z);
    }
    return e;
}

// The voxels the plug-in assesses, as the run hands them to the carpet: marked by the pass over the data.
std::vector<std::uint8_t> maskOf(const VtcVolume& v) {
    WorkerSet set{};
    startWorkerSet(set, 3);
    DataPass pass;
    EXPECT_TRUE(passOverData(v, false, set, pass));
    endWorkerSet(set);
    return pass.assessed;
}

// The scores on a worker set of its own with `workers` workers, by the kernel of `target`.
bool carpetOn(const VtcVolume& v, const std::vector<std::uint8_t>& mask, float maxDeviation, int rowLimit, int workers,
              CarpetScores& got, SweepTarget target = bestSweepTarget()) {
    WorkerSet set{};
    startWorkerSet(set, workers);
    const bool ok = computeCarpetScores(v, mask, maxDeviation, rowLimit, set, got, target);
    endWorkerSet(set);
    return ok;
}

// Every target this build holds and this processor runs.
std::vector<SweepTarget> usableTargets() {
    std::vector<SweepTarget> targets;
    for (SweepTarget target : kSweepTargets)
        if (sweepTargetUsable(target)) targets.push_back(target);
    return targets;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ScoreCase {
    const char* label;
    int nx, ny, nz, nt;
    int darkEvery;  // every so many voxels is not assessed (0: none)
    int rowLimit;
    int workers;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.label; }

void expectRows(const ScoreCase& c, const Expected& e, const CarpetScores& got) {
    const std::size_t n = e.assessed.size();
    const std::size_t rows = std::min<std::size_t>(n, std::size_t(c.rowLimit));
    EXPECT_EQ(got.assessedVoxels, std::int64_t(n));
    EXPECT_EQ(got.volumes, c.nt);
    ASSERT_EQ(got.voxels.size(), rows);
    ASSERT_EQ(got.rowSlices.size(), rows);
    ASSERT_EQ(got.scores.size(), rows * std::size_t(c.nt));
    for (std::size_t r = 0; r < rows; ++r) {
        // The middle one of each of `rows` equal runs: with as many rows as voxels, each voxel.
        const std::size_t pick = (2 * r + 1) * n / (2 * rows);
        ASSERT_EQ(got.voxels[r], e.assessed[pick]) << "row " << r;
        EXPECT_EQ(got.rowSlices[r], e.assessed[pick] / (c.nx * c.ny));
        for (int t = 0; t < c.nt; ++t)
            ASSERT_TRUE(sameBits(got.scores[r * std::size_t(c.nt) + std::size_t(t)], e.scores[pick][std::size_t(t)]))
                << "row " << r << " volume " << t;
    }
    EXPECT_EQ(got.sliceOutliers, e.sliceOutliers);
    // The same outliers per volume and slice: summed over the slices, the plug-in's counts per volume.
    EXPECT_EQ(got.bySliceAndVolume.volumes, c.nt);
    EXPECT_EQ(got.bySliceAndVolume.slices, c.nz);
    EXPECT_EQ(got.bySliceAndVolume.assessed, e.sliceAssessed);
    EXPECT_EQ(got.bySliceAndVolume.outliers, e.volumeSliceOutliers);
    EXPECT_GT(got.bySliceAndVolume.outliers[std::size_t(c.nt / 3) * std::size_t(c.nz) + std::size_t(c.nz / 2)], 0);
    // The jump makes its slice's voxels outliers.
    EXPECT_GT(got.sliceOutliers[std::size_t(c.nz / 2)], 0);
}

class CarpetScoresTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(CarpetScoresTest, RowsAreEvenlySpacedAssessedVoxelsWithThePluginsScores) {
    const ScoreCase& c = GetParam();
    const VtcVolume volume = makeVolume(c.nx, c.ny, c.nz, c.nt, c.nz / 2, c.nt / 3, 400, c.darkEvery);
    const Expected e = straightforward(volume, 4.0f);
    for (SweepTarget target : usableTargets()) {
        SCOPED_TRACE(sweepTargetName(target));
        CarpetScores got;
        ASSERT_TRUE(carpetOn(volume, maskOf(volume), 4.0f, c.rowLimit, c.workers, got, target));
        expectRows(c, e, got);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grids, CarpetScoresTest,
    ::testing::Values(ScoreCase{"EveryVoxelARow", 4, 3, 5, 30, 0, 1000, 1},
                      ScoreCase{"SomeVoxelsDark", 4, 3, 5, 30, 3, 1000, 1},
                      ScoreCase{"FewerRowsThanVoxels", 6, 5, 7, 20, 4, 37, 1},
                      ScoreCase{"OneRowOnly", 6, 5, 7, 20, 0, 1, 1},
                      ScoreCase{"ThreeWorkers", 6, 5, 7, 20, 4, 37, 3},
                      ScoreCase{"MoreWorkersThanSlices", 6, 5, 7, 20, 4, 1000, 16},
                      ScoreCase{"ManyVoxels", 16, 16, 6, 30, 5, 1000, 4}),
    [](const ::testing::TestParamInfo<ScoreCase>& info) { return info.param.label; });

TEST(CarpetScores, ASeriesWithoutSpreadScoresZeroAndCountsNoOutlier) {
    VtcVolume v;
    v.nx = 2, v.ny = 1, v.nz = 1, v.nt = 4;
    v.values = {500, 500, 500, 500, 10, 10, 10, 20};  // constant and bright, then dark
    CarpetScores got;
    ASSERT_TRUE(carpetOn(v, maskOf(v), 0.5f, 1000, 1, got));
    EXPECT_EQ(got.assessedVoxels, 1);
    ASSERT_EQ(got.voxels, std::vector<std::int64_t>{0});
    EXPECT_EQ(got.scores, std::vector<float>(4, 0.0f));
    EXPECT_EQ(got.sliceOutliers, std::vector<std::int64_t>{0});
}

TEST(CarpetScores, NoAssessedVoxelGivesNoRows) {
    VtcVolume v = makeVolume(3, 3, 2, 5, -1, -1, 0, 1);  // every voxel dark
    CarpetScores got;
    ASSERT_TRUE(carpetOn(v, maskOf(v), 4.0f, 1000, 2, got));
    EXPECT_EQ(got.assessedVoxels, 0);
    EXPECT_TRUE(got.voxels.empty());
    EXPECT_TRUE(got.scores.empty());
    EXPECT_EQ(got.sliceOutliers, std::vector<std::int64_t>(2, 0));
}

TEST(CarpetScores, ALoudLongSeriesIsScoredAroundThePluginsFloatMeanNotTheExactOne) {
    // 20000 then values near 203 then -20000: each 203 added to a float sum near 2e7 is rounded,
    // so the plug-in's mean (and every z-score) is not the one the exact sum gives.
    VtcVolume v;
    v.nx = 2, v.ny = 1, v.nz = 1, v.nt = 3990;
    v.values.resize(2 * 3990);
    for (int voxel = 0; voxel < 2; ++voxel)
        for (int t = 0; t < v.nt; ++t)
            v.values[std::size_t(voxel) * 3990 + t] =
                std::int16_t(t < 1000 ? 20000 : t < 2990 ? 203 + voxel + t % 3 : -20000);
    // The second voxel's: its float sum ends 662 above the exact one.
    std::int64_t exact = 0;
    float sum = 0.0f;
    for (int t = 0; t < v.nt; ++t) {
        const std::int16_t x = v.values[3990 + std::size_t(t)];
        exact += x;
        sum = float(double(sum) + double(x));
    }
    ASSERT_EQ(exact, 407950);
    ASSERT_EQ(sum, 408612.0f);
    const Expected e = straightforward(v, 2.0f);
    ASSERT_EQ(e.assessed, (std::vector<int>{0, 1}));
    CarpetScores got;
    ASSERT_TRUE(carpetOn(v, maskOf(v), 2.0f, 1000, 1, got));
    ASSERT_EQ(got.scores.size(), 2u * 3990u);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t t = 0; t < 3990; ++t)
            ASSERT_TRUE(sameBits(got.scores[r * 3990 + t], e.scores[r][t])) << "row " << r << " volume " << t;
    EXPECT_EQ(got.sliceOutliers, e.sliceOutliers);
}

TEST(CarpetScores, AMaskOfAnotherGridIsRefused) {
    const VtcVolume v = makeVolume(3, 3, 2, 5, -1, -1, 0, 0);
    CarpetScores got;
    EXPECT_FALSE(carpetOn(v, std::vector<std::uint8_t>(17, 1), 4.0f, 1000, 1, got));
    EXPECT_FALSE(carpetOn(v, std::vector<std::uint8_t>(19, 1), 4.0f, 1000, 1, got));
    EXPECT_TRUE(carpetOn(v, std::vector<std::uint8_t>(18, 1), 4.0f, 1000, 1, got));
    EXPECT_EQ(got.assessedVoxels, 18);
}

TEST(CarpetScores, SlicesWithTheMostOutliersComeMostFirstWithoutEmptyOnes) {
    const struct {
        std::vector<std::int64_t> counts;
        int count;
        std::vector<int> expected;
    } cases[] = {
        {{0, 5, 2, 9, 0, 5}, 3, {3, 1, 5}},  // equal counts: the lower slice first
        {{0, 5, 2, 9, 0, 5}, 10, {3, 1, 5, 2}},
        {{0, 0, 0}, 3, {}},
        {{7}, 0, {}},
        {{}, 3, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(slicesWithMostOutliers(c.counts, c.count), c.expected);
}

}  // namespace
