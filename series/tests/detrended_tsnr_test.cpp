// The detrended TSNR map: mean over the residual sd of each marked voxel, the same for any workers.
#include "series/detrended_tsnr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "series/polynomial_trend.h"
#include "series/tests/least_squares_oracle.h"

namespace {

struct Voxels {
    int volumes;
    std::vector<std::int16_t> values;
    std::vector<std::uint8_t> assessed;
};

// Voxel v: a drift of its own (quadratic for even v) over 1000 + v, with noise; every third not assessed.
Voxels someVoxels(std::int64_t count, int volumes) {
    Voxels out{volumes, {}, {}};
    for (std::int64_t v = 0; v < count; ++v) {
        const std::vector<double> noise = noiseSeries(volumes, unsigned(v + 1));
        for (int t = 0; t < volumes; ++t) {
            const double drift = (v % 2 == 0 ? 0.004 * t * t : 0.0) - 0.3 * t;
            out.values.push_back(std::int16_t(std::lround(1000.0 + v + drift + 20.0 * noise[std::size_t(t)])));
        }
        out.assessed.push_back(v % 3 == 2 ? 0 : 1);
    }
    return out;
}

float expectedValue(const Voxels& in, std::int64_t v, int order) {
    if (in.assessed[std::size_t(v)] == 0) return 0.0f;
    std::vector<double> y(in.values.begin() + v * in.volumes, in.values.begin() + (v + 1) * in.volumes);
    long double sum = 0.0L;
    for (double value : y) sum += value;
    return float(double(sum / y.size()) / residualSdOf(y, monomialFit(y, order)));
}

// The map on a set of `workers` kept threads, as a run shares its set.
bool mapWith(const std::int16_t* values, std::int64_t voxels, int volumes, const std::uint8_t* assessed, int order,
             int workers, std::vector<float>& map) {
    WorkerSet set{};
    startWorkerSet(set, workers);
    const bool made = detrendedTsnr(values, voxels, volumes, assessed, order, set, map);
    endWorkerSet(set);
    return made;
}

struct MapCase {
    int order;
    int volumes;
};

class TheDetrendedMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(TheDetrendedMap, HoldsEachAssessedVoxelsMeanOverItsResidualSd) {
    const MapCase k = GetParam();
    const std::int64_t count = 2500;  // more than one worker's share
    const Voxels in = someVoxels(count, k.volumes);
    std::vector<float> map;
    ASSERT_TRUE(mapWith(in.values.data(), count, k.volumes, in.assessed.data(), k.order, 1, map));
    ASSERT_EQ(map.size(), std::size_t(count));
    for (std::int64_t v = 0; v < count; ++v) {
        const float expected = expectedValue(in, v, k.order);
        if (expected == 0.0f)
            EXPECT_EQ(map[std::size_t(v)], 0.0f) << "voxel " << v;
        else
            EXPECT_NEAR(map[std::size_t(v)], expected, 1e-6 * expected) << "voxel " << v;
    }
    for (int workers : {2, 3, 8}) {
        std::vector<float> shared;
        ASSERT_TRUE(mapWith(in.values.data(), count, k.volumes, in.assessed.data(), k.order, workers, shared));
        EXPECT_EQ(shared, map) << workers << " workers";
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, TheDetrendedMap,
                         ::testing::Values(MapCase{1, 120}, MapCase{2, 120}, MapCase{3, 120}, MapCase{2, 7}));

TEST(TheDetrendedMapAtItsEdges, IsInfiniteWhereNothingIsLeftAndRefusesAnOrderBeyondThree) {
    // A constant voxel: nothing is left after the fit.
    std::vector<std::int16_t> values = {500, 500, 500, 500, 500, 500};
    std::vector<std::uint8_t> assessed = {1};
    std::vector<float> map;
    ASSERT_TRUE(mapWith(values.data(), 1, 6, assessed.data(), 1, 1, map));
    EXPECT_TRUE(std::isinf(map[0]) && map[0] > 0.0f);
    EXPECT_FALSE(mapWith(values.data(), 1, 6, assessed.data(), 4, 1, map));
    EXPECT_FALSE(mapWith(values.data(), 1, 0, assessed.data(), 2, 1, map));
}

TEST(TheDetrendedMapAtItsEdges, RemovesADriftThatLowersThePlainTsnr) {
    // 200 volumes of 1000 + 0.5 t with alternating +-10: plain sd is about 29, the residual sd 10.
    std::vector<std::int16_t> values;
    for (int t = 0; t < 200; ++t) values.push_back(std::int16_t(1000 + t / 2 * 1 + (t % 2 == 0 ? 10 : -10)));
    std::vector<std::uint8_t> assessed = {1};
    std::vector<float> map;
    ASSERT_TRUE(mapWith(values.data(), 1, 200, assessed.data(), 2, 1, map));
    EXPECT_NEAR(map[0], expectedValue(Voxels{200, values, assessed}, 0, 2), 1e-6 * map[0]);
    EXPECT_GT(map[0], 90.0f);  // mean about 1050 over a residual sd just above 10
}


// The one-voxel rules, straightforwardly: the series in double, its mean, the sd of its residuals.
float oneVoxelValue(const Voxels& in, std::int64_t v, const PolynomialTrend& trend) {
    if (in.assessed[std::size_t(v)] == 0) return 0.0f;
    const std::size_t nt = std::size_t(in.volumes);
    std::vector<double> series(nt), scratch(nt);
    double mean = 0.0;
    for (std::size_t t = 0; t < nt; ++t) {
        series[t] = in.values[std::size_t(v) * nt + t];
        mean += series[t];
    }
    mean /= double(nt);
    return float(mean / residualSd(trend, series.data(), scratch.data()));
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

struct LaneCase {
    int order;
    int volumes;
    std::int64_t voxels;  // with every third one left out, runs of assessed voxels end anywhere in a group of eight
};

class TheMapFittedEightVoxelsAtATime : public ::testing::TestWithParam<LaneCase> {};

TEST_P(TheMapFittedEightVoxelsAtATime, EqualsTheOneVoxelRulesBitForBitOnAnyWorkers) {
    const LaneCase k = GetParam();
    const Voxels in = someVoxels(k.voxels, k.volumes);
    PolynomialTrend trend;
    ASSERT_TRUE(makePolynomialTrend(k.volumes, k.order, trend));
    for (int workers : {1, 2, 3, 8}) {
        std::vector<float> map;
        ASSERT_TRUE(mapWith(in.values.data(), k.voxels, k.volumes, in.assessed.data(), k.order, workers, map));
        ASSERT_EQ(map.size(), std::size_t(k.voxels));
        for (std::int64_t v = 0; v < k.voxels; ++v)
            ASSERT_EQ(bitsOf(map[std::size_t(v)]), bitsOf(oneVoxelValue(in, v, trend)))
                << "voxel " << v << ", " << workers << " workers";
    }
}

INSTANTIATE_TEST_SUITE_P(OrdersLengthsAndGroups, TheMapFittedEightVoxelsAtATime,
                         ::testing::Values(LaneCase{0, 120, 11}, LaneCase{1, 1, 5}, LaneCase{1, 2, 7},
                                           LaneCase{2, 5, 13}, LaneCase{2, 400, 2049}, LaneCase{3, 120, 3000},
                                           LaneCase{3, 4, 1}));

}  // namespace
