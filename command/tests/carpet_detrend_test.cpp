// Tests of the carpet's detrended rows: without a trend each row is its series' deviations from the
// mean over their sample standard deviation, worked out here; a flat row is 0; any number of
// workers gives the rows of the caller alone bit for bit.
#include "command/measures/carpet_detrend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// nx x 1 x 1 voxels of nt volumes: voxel v's series a ramp of slope v with a wobble, voxel 0 flat.
VtcVolume makeVolume(int voxels, int nt) {
    VtcVolume v;
    v.nx = voxels, v.ny = 1, v.nz = 1, v.nt = nt;
    for (int voxel = 0; voxel < voxels; ++voxel)
        for (int t = 0; t < nt; ++t)
            v.values.push_back(std::int16_t(voxel == 0 ? 700 : 500 + voxel * t / 3 + (t * 7 + voxel) % 11));
    return v;
}

std::vector<std::int64_t> everyVoxel(int voxels) {
    std::vector<std::int64_t> rows;
    for (int v = 0; v < voxels; ++v) rows.push_back(v);
    return rows;
}

TEST(CarpetDetrend, WithoutATrendARowIsItsDeviationsOverTheirSampleSd) {
    const VtcVolume volume = makeVolume(4, 9);
    std::vector<float> scores;
    ASSERT_TRUE(detrendedCarpetRows(volume, {0, 2, 3}, 0, scores));
    ASSERT_EQ(scores.size(), 27u);
    for (int t = 0; t < 9; ++t) EXPECT_EQ(scores[std::size_t(t)], 0.0f) << "the flat voxel, volume " << t;
    for (int row = 1; row < 3; ++row) {
        const int voxel = row + 1;
        double sum = 0, squares = 0;
        for (int t = 0; t < 9; ++t) sum += volume.values[std::size_t(voxel) * 9 + std::size_t(t)];
        const double mean = sum / 9;
        for (int t = 0; t < 9; ++t) squares += std::pow(volume.values[std::size_t(voxel) * 9 + std::size_t(t)] - mean, 2);
        const double sd = std::sqrt(squares / 8);
        for (int t = 0; t < 9; ++t) {
            const double expected = (volume.values[std::size_t(voxel) * 9 + std::size_t(t)] - mean) / sd;
            EXPECT_NEAR(scores[std::size_t(row) * 9 + std::size_t(t)], expected, 1e-5) << "row " << row << " volume " << t;
        }
    }
}

class CarpetDetrendOnWorkers : public ::testing::TestWithParam<int> {};

TEST_P(CarpetDetrendOnWorkers, GiveTheRowsOfTheCallerAloneBitForBit) {
    const VtcVolume volume = makeVolume(37, 40);
    const std::vector<std::int64_t> rows = everyVoxel(37);
    for (int order = 0; order <= 3; ++order) {
        std::vector<float> alone, shared;
        ASSERT_TRUE(detrendedCarpetRows(volume, rows, order, alone));
        WorkerSet workers{};
        startWorkerSet(workers, GetParam());
        ASSERT_TRUE(detrendedCarpetRows(volume, rows, order, shared, &workers));
        endWorkerSet(workers);
        ASSERT_EQ(alone.size(), shared.size());
        EXPECT_EQ(0, std::memcmp(alone.data(), shared.data(), alone.size() * sizeof(float))) << "order " << order;
    }
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, CarpetDetrendOnWorkers, ::testing::Values(1, 2, 3, 8));

TEST(CarpetDetrend, AnOrderBeyondThreeIsRefused) {
    std::vector<float> scores;
    EXPECT_FALSE(detrendedCarpetRows(makeVolume(2, 5), {0, 1}, 4, scores));
}

}  // namespace
