// Tests of the image-quality metrics over a mask: hand-computed series for each definition, the
// reasons a metric is undefined, and the same bits for every number of workers.
#include "command/measures/bold_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// A VTC of nx voxels in a row, each series as given.
VtcVolume rowOf(const std::vector<std::vector<std::int16_t>>& series) {
    VtcVolume v;
    v.nx = std::int32_t(series.size());
    v.ny = v.nz = 1;
    v.nt = std::int32_t(series.empty() ? 0 : series[0].size());
    for (const auto& s : series) v.values.insert(v.values.end(), s.begin(), s.end());
    return v;
}

MaskedMetrics measured(const VtcVolume& v, std::vector<std::uint8_t> mask = {}) {
    if (mask.empty()) mask.assign(std::size_t(v.nx) * v.ny * v.nz, 1);
    MaskedMetrics m;
    WorkerSet set{};
    startWorkerSet(set, 3);
    EXPECT_TRUE(measureMaskedMetrics(v, mask, set, m));
    endWorkerSet(set);
    return m;
}

const double kRelative = 1e-12;

void expectNear(const Metric& m, double expected) {
    ASSERT_TRUE(m.defined) << m.reason;
    EXPECT_NEAR(m.value, expected, std::fabs(expected) * kRelative + 1e-15);
}

TEST(BoldMetricsTest, TsnrAndGcorOfTwoVoxelsThatMoveTogetherOrApart) {
    // Deviations 0, 2, -2, 0 around 100 and twice them around 200: sd (ddof 0) sqrt 2 and sqrt 8.
    const MaskedMetrics together = measured(rowOf({{100, 102, 98, 100}, {200, 204, 196, 200}}));
    expectNear(together.tsnr, 100.0 / std::sqrt(2.0));
    expectNear(together.gcor, 1.0);
    const MaskedMetrics apart = measured(rowOf({{100, 102, 98, 100}, {200, 196, 204, 200}}));
    expectNear(apart.gcor, 0.0);
    // A constant voxel scores 0 and counts as a zero series: the median of 0 and 100/sqrt 2, a
    // mean unit vector of half the length.
    const MaskedMetrics constant = measured(rowOf({{100, 102, 98, 100}, {500, 500, 500, 500}}));
    expectNear(constant.tsnr, 50.0 / std::sqrt(2.0));
    expectNear(constant.gcor, 0.25);
    expectNear(constant.meanOfMean, 300.0);
    expectNear(constant.sdOfMean, 200.0);
    expectNear(constant.p05OfMean, 100.0 + 0.05 * 400.0);
    expectNear(constant.p95OfMean, 100.0 + 0.95 * 400.0);
    expectNear(constant.medianOfMean, 300.0);
}

TEST(BoldMetricsTest, DvarsOfThreeVolumesByHand) {
    // One voxel 10, 12, 11: median 11, quartiles (lower) 10 and 11, lag-1 autocorrelation
    // (-1 * 1 + 1 * 0) / 2, differences 2 and -1.
    const MaskedMetrics m = measured(rowOf({{10, 12, 11}}));
    const double predicted = std::sqrt(2.0 * 1.5) / 1.349;
    expectNear(m.dvarsNstd, 1000.0 / 11.0 * 1.5);
    expectNear(m.dvarsStd, 1.5 / predicted);
    expectNear(m.dvarsVstd, 1.5 / predicted);
}

TEST(BoldMetricsTest, AorCountsTheValueBeyondTheMadLimitOnly) {
    // Median 10, MAD 1: the limit is qginv(0.001 / 5) sqrt(pi / 2) = 4.44, so 50 is an outlier and
    // 9 and 11 are not; a voxel whose MAD is 0 has none but stays in the denominator.
    expectNear(measured(rowOf({{10, 11, 9, 10, 50}})).aor, 1.0 / 5.0);
    expectNear(measured(rowOf({{10, 11, 9, 10, 50}, {7, 7, 7, 7, 90}})).aor, 1.0 / 10.0);
}

TEST(BoldMetricsTest, UpperNormalQuantileMatchesKnownValues) {
    EXPECT_NEAR(upperNormalQuantile(0.5), 0.0, 1e-15);
    EXPECT_NEAR(upperNormalQuantile(0.025), 1.959963984540054, 1e-14);
    EXPECT_NEAR(upperNormalQuantile(1e-6), 4.753424308822899, 1e-13);
}

TEST(BoldMetricsTest, LeadingNonSteadyVolumesStopAtTheFirstOrdinaryOne) {
    // Median 100.5, MAD 1.5: the first two score 179.6 and 89.7, the third 0.22.
    EXPECT_EQ(leadingNonSteadyVolumes({500, 300, 100, 101, 99, 100, 102, 98}).value, 2.0);
    EXPECT_EQ(leadingNonSteadyVolumes({100, 500, 100, 101, 99, 100, 102, 98}).value, 0.0);
    EXPECT_EQ(leadingNonSteadyVolumes({7, 7, 7, 9}).value, 0.0);  // MAD 0
    EXPECT_FALSE(leadingNonSteadyVolumes({}).defined);
}

TEST(BoldMetricsTest, GlobalSignalIsTheMeanOverEveryVoxelOfTheFirstVolumes) {
    const VtcVolume v = rowOf({{1, 2, 3}, {3, 6, 9}});
    EXPECT_EQ(globalSignal(v, 2), (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(globalSignal(v, 50), (std::vector<double>{2.0, 4.0, 6.0}));
}

struct Undefined {
    std::vector<std::vector<std::int16_t>> series;
    std::vector<std::uint8_t> mask;
    const char* tsnr;
    const char* aor;
    const char* dvars;
    const char* gcor;
};

class UndefinedMetricsTest : public ::testing::TestWithParam<Undefined> {};

void expectReason(const Metric& m, const char* reason) {
    if (reason == nullptr) {
        EXPECT_TRUE(m.defined) << m.reason;
    } else {
        EXPECT_FALSE(m.defined);
        EXPECT_EQ(m.reason, reason);
    }
}

TEST_P(UndefinedMetricsTest, SayWhy) {
    const Undefined& c = GetParam();
    const MaskedMetrics m = measured(rowOf(c.series), c.mask);
    expectReason(m.tsnr, c.tsnr);
    expectReason(m.aor, c.aor);
    expectReason(m.dvarsNstd, c.dvars);
    expectReason(m.dvarsStd, c.dvars);
    expectReason(m.dvarsVstd, c.dvars);
    expectReason(m.gcor, c.gcor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndefinedMetricsTest,
    ::testing::Values(
        Undefined{{{1, 2, 3, 4, 5}}, {0}, "the mask holds no voxel", "the mask holds no voxel", "the mask holds no voxel",
                  "the mask holds no voxel"},
        Undefined{{{100, 120}}, {}, nullptr, "the outlier count needs at least 5 volumes",
                  "DVARS needs at least 3 volumes", nullptr},
        Undefined{{{100}}, {}, nullptr, "the outlier count needs at least 5 volumes", "DVARS needs at least 3 volumes",
                  "the global correlation needs at least 2 volumes"},
        Undefined{{{5, 5, 5, 9, 5}}, {}, nullptr, nullptr,
                  "no voxel of the mask varies between its 25th and 75th percentile", nullptr},
        Undefined{{{-5, -6, -4, -5, -5}}, {}, nullptr, nullptr, "the median of the masked values is not above 0",
                  nullptr}));

bool sameBits(const Metric& a, const Metric& b) {
    return a.defined == b.defined && std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

TEST(BoldMetricsTest, EveryNumberOfWorkersGivesTheSameBits) {
    VtcVolume v;
    v.nx = 70;
    v.ny = 70;
    v.nz = 2;  // three blocks of voxels
    v.nt = 40;
    std::mt19937 random(25);
    std::normal_distribution<double> noise(800.0, 30.0);
    for (std::size_t i = 0; i < std::size_t(v.nx) * v.ny * v.nz * v.nt; ++i)
        v.values.push_back(std::int16_t(std::lround(noise(random))));
    std::vector<std::uint8_t> mask(std::size_t(v.nx) * v.ny * v.nz);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 != 0;
    MaskedMetrics one, many;
    WorkerSet single{}, seven{};
    startWorkerSet(single, 1);
    startWorkerSet(seven, 7);
    ASSERT_TRUE(measureMaskedMetrics(v, mask, single, one));
    ASSERT_TRUE(measureMaskedMetrics(v, mask, seven, many));
    endWorkerSet(single);
    endWorkerSet(seven);
    for (auto member : {&MaskedMetrics::tsnr, &MaskedMetrics::aor, &MaskedMetrics::dvarsNstd, &MaskedMetrics::dvarsStd,
                        &MaskedMetrics::dvarsVstd, &MaskedMetrics::gcor, &MaskedMetrics::meanOfMean,
                        &MaskedMetrics::sdOfMean, &MaskedMetrics::p95OfMean})
        EXPECT_TRUE(sameBits(one.*member, many.*member));
    EXPECT_EQ(one.voxels, std::int64_t(mask.size() - (mask.size() + 2) / 3));
}

}  // namespace
