// Time-course statistics: exact results of the rounding rules, bit for bit.
#include "stats/time_course_stats.h"

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

float floatOfBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#define EXPECT_SAME_FLOAT(expected, actual) EXPECT_EQ(bitsOf(expected), bitsOf(actual)) << (expected) << " vs " << (actual)

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The float sd of the pairs and lags below, written out: sqrt of the single-precision variance.
float sdFromVariance(double variance) { return float(std::sqrt(double(float(variance)))); }

// Lagged-product sum S over n pairs and the series' sd, combined as the rule says.
float autocorrFrom(double sum, double pairs, float sd) { return float(sum / ((pairs * double(sd)) * double(sd))); }

TEST(TimeCourseMean, RoundsTheRunningSumAfterEveryAddition) {
    const float tenth = 0.1f;
    std::vector<float> series(10, tenth);
    // Summing in double and rounding once would give 0.1f itself.
    EXPECT_SAME_FLOAT(std::nextafter(tenth, 1.0f), timeCourseMean(10, series.data()));
}

TEST(TimeCourseStdDev, OfTenTenthsIsTinyButNotZero) {
    std::vector<float> series(10, 0.1f);
    // The mean is one ulp (2^-27) above 0.1f; each squared deviation 2^-54 is added exactly.
    double sum = 10.0 * std::ldexp(1.0, -54);
    float expected = sdFromVariance(sum / 9.0);
    EXPECT_GT(expected, 0.0f);
    EXPECT_SAME_FLOAT(expected, timeCourseStdDev(10, series.data()));
}

TEST(TimeCourseStats, OneToFiveGivesTheMeanSdAndLagsWorkedByHand) {
    const float series[] = {1, 2, 3, 4, 5};
    const float sd = sdFromVariance(2.5);
    EXPECT_SAME_FLOAT(3.0f, timeCourseMean(5, series));
    EXPECT_SAME_FLOAT(sd, timeCourseStdDev(5, series));
    // Lag 1 uses the even-truncated length 4 minus the lag: 3 pairs, S = 2 (0.4 with 4 pairs).
    float lag1 = laggedAutoCorrelation(5, series, 1);
    EXPECT_SAME_FLOAT(autocorrFrom(2.0, 3.0, sd), lag1);
    EXPECT_NEAR(4.0 / 15.0, lag1, 1e-6);
    EXPECT_SAME_FLOAT(autocorrFrom(-1.0, 2.0, sd), laggedAutoCorrelation(5, series, 2));
    EXPECT_NEAR(-0.2, laggedAutoCorrelation(5, series, 2), 1e-6);
    EXPECT_SAME_FLOAT(autocorrFrom(6.0, 4.0, sd), laggedAutoCorrelation(5, series, 0));
    EXPECT_NEAR(0.6, laggedAutoCorrelation(5, series, 0), 1e-6);
}

TEST(TimeCourseStats, OneToSixKeepsEveryValue) {
    const float series[] = {1, 2, 3, 4, 5, 6};
    const float sd = sdFromVariance(3.5);
    EXPECT_SAME_FLOAT(3.5f, timeCourseMean(6, series));
    EXPECT_SAME_FLOAT(sd, timeCourseStdDev(6, series));
    EXPECT_SAME_FLOAT(autocorrFrom(8.75, 5.0, sd), laggedAutoCorrelation(6, series, 1));
    EXPECT_NEAR(0.5, laggedAutoCorrelation(6, series, 1), 1e-6);
    EXPECT_SAME_FLOAT(autocorrFrom(1.0, 4.0, sd), laggedAutoCorrelation(6, series, 2));
    EXPECT_NEAR(1.0 / 14.0, laggedAutoCorrelation(6, series, 2), 1e-6);
}

TEST(TimeCourseStats, ConstantSeriesHasZeroSdAndZeroAutocorrelation) {
    const float series[] = {7, 7, 7, 7};
    EXPECT_SAME_FLOAT(7.0f, timeCourseMean(4, series));
    EXPECT_SAME_FLOAT(0.0f, timeCourseStdDev(4, series));
    for (std::int32_t lag = 0; lag <= 5; ++lag) EXPECT_SAME_FLOAT(0.0f, laggedAutoCorrelation(4, series, lag)) << lag;
}

TEST(TimeCourseStats, SingleValueHasNaNSdAndZeroAutocorrelation) {
    const float series[] = {-123.5f};
    EXPECT_SAME_FLOAT(-123.5f, timeCourseMean(1, series));
    EXPECT_TRUE(std::isnan(timeCourseStdDev(1, series)));
    EXPECT_SAME_FLOAT(0.0f, laggedAutoCorrelation(1, series, 1));
    EXPECT_SAME_FLOAT(0.0f, laggedAutoCorrelation(1, series, 2));
}

TEST(TimeCourseStats, EmptySeriesHasNaNMeanAndNegativeZeroSd) {
    const float unused[] = {1.0f};
    EXPECT_TRUE(std::isnan(timeCourseMean(0, unused)));
    // 0 / (0 - 1) is -0, and its square root stays -0.
    EXPECT_SAME_FLOAT(-0.0f, timeCourseStdDev(0, unused));
    EXPECT_SAME_FLOAT(0.0f, laggedAutoCorrelation(0, unused, 1));
}

struct NoPairsCase {
    std::vector<float> series;
    std::int32_t lag;
    bool negativeZero;  // otherwise NaN
};

class AutocorrelationWithoutPairs : public ::testing::TestWithParam<NoPairsCase> {};

TEST_P(AutocorrelationWithoutPairs, DividesZeroByTheDenominator) {
    const NoPairsCase& c = GetParam();
    float result = laggedAutoCorrelation(std::int32_t(c.series.size()), c.series.data(), c.lag);
    if (c.negativeZero)
        EXPECT_SAME_FLOAT(-0.0f, result);
    else
        EXPECT_TRUE(std::isnan(result)) << result;
}

INSTANTIATE_TEST_SUITE_P(
    ShortSeries, AutocorrelationWithoutPairs,
    ::testing::Values(NoPairsCase{{1, 2}, 2, false},           // n = 0: 0/0
                      NoPairsCase{{1, 2, 3}, 2, false},        // odd count cut to 2, n = 0
                      NoPairsCase{{1, 2}, 3, true},            // n = -1: +0 over a negative number
                      NoPairsCase{{1, 2, 3, 4, 5}, 7, true}));  // n = -3

TEST(LaggedAutoCorrelation, GuardIsStrictAtTheSdOfOneHundredth) {
    // Two series found to have an sd of exactly 0.01f and of the next float above it.
    const float atGuard[] = {0.0f, floatOfBits(0x3c67b46au)};
    const float aboveGuard[] = {0.0f, floatOfBits(0x3c67b46cu)};
    EXPECT_SAME_FLOAT(0.01f, timeCourseStdDev(2, atGuard));
    EXPECT_SAME_FLOAT(std::nextafter(0.01f, 1.0f), timeCourseStdDev(2, aboveGuard));
    EXPECT_SAME_FLOAT(0.0f, laggedAutoCorrelation(2, atGuard, 0));
    float above = laggedAutoCorrelation(2, aboveGuard, 0);
    EXPECT_NEAR(0.5, above, 1e-6);
}

TEST(LaggedAutoCorrelation, NegativeValuesAndLargeMagnitudes) {
    // Deviations -32768-m etc.: the mean of the int16 extremes is -0.5.
    const float series[] = {-32768.0f, 32767.0f, -32768.0f, 32767.0f};
    EXPECT_SAME_FLOAT(-0.5f, timeCourseMean(4, series));
    // Squared deviations 32767.5^2 = 1073725440.25 are rounded to float only as running sums.
    float s = 0.0f;
    for (int i = 0; i < 4; ++i) s = float(double(s) + 32767.5 * 32767.5);
    const float sd = sdFromVariance(double(s) / 3.0);
    EXPECT_SAME_FLOAT(sd, timeCourseStdDev(4, series));
    float p = 0.0f;
    for (int i = 0; i < 3; ++i) p = float(double(p) - 32767.5 * 32767.5);
    EXPECT_SAME_FLOAT(autocorrFrom(p, 3.0, sd), laggedAutoCorrelation(4, series, 1));
}

struct MinMaxCase {
    std::vector<float> series;
    float minimum;
    float maximum;
};

class TimeCourseMinMaxCases : public ::testing::TestWithParam<MinMaxCase> {};

TEST_P(TimeCourseMinMaxCases, KeepsTheFirstOfEqualExtremes) {
    const MinMaxCase& c = GetParam();
    float minimum = 99.0f, maximum = -99.0f;
    timeCourseMinMax(std::int32_t(c.series.size()), c.series.data(), minimum, maximum);
    EXPECT_SAME_FLOAT(c.minimum, minimum);
    EXPECT_SAME_FLOAT(c.maximum, maximum);
}

INSTANTIATE_TEST_SUITE_P(
    Series, TimeCourseMinMaxCases,
    ::testing::Values(MinMaxCase{{3, -3, 1}, -3, 3}, MinMaxCase{{0.0f, -0.0f}, 0.0f, 0.0f},
                      MinMaxCase{{-0.0f, 0.0f}, -0.0f, -0.0f}, MinMaxCase{{5}, 5, 5},
                      MinMaxCase{{1, kNaN, 2, kNaN}, 1, 2}, MinMaxCase{{kNaN, 1, 2}, kNaN, kNaN},
                      MinMaxCase{{-32768, 32767, 0}, -32768, 32767}));

}  // namespace
