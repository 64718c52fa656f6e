// The Legendre trend: the fit and its residuals against the tests' own normal-equation fit.
#include "series/polynomial_trend.h"

#include <gtest/gtest.h>

#include <cmath>

#include "series/tests/least_squares_oracle.h"

namespace {

// Series with known polynomial coefficients and optional noise are fitted by the trend code and by
// the tests' normal equations, and the fits, residuals and standard deviations must agree. Each
// case builds its trend once with makePolynomialTrend and then passes it to the fitting calls.
// Further tests pin down exact cases: polynomials that leave nothing, the mean alone, refused
// arguments and a single value.
struct TrendCase {
    int count;
    int order;
    double a, b, c, d;  // a + b t + c t^2 + d t^3, plus noise of amplitude `noise`
    double noise;
};

std::vector<double> seriesOf(const TrendCase& k, unsigned seed) {
    std::vector<double> y = noiseSeries(k.count, seed);
    // The noise already in y[t] is read before the assignment replaces it, so one vector serves
    // for both.
    for (int t = 0; t < k.count; ++t) y[std::size_t(t)] = k.a + k.b * t + k.c * t * t + k.d * t * t * t + k.noise * y[std::size_t(t)];
    return y;
}

class TheTrend : public ::testing::TestWithParam<TrendCase> {};

TEST_P(TheTrend, FitsAsTheNormalEquationsDo) {
    const TrendCase k = GetParam();
    // The seed mixes count and order, so the two cases of 200 values get different noise (seeds
    // 2002 and 2001).
    const std::vector<double> y = seriesOf(k, unsigned(k.count * 10 + k.order));
    PolynomialTrend trend;
    ASSERT_TRUE(makePolynomialTrend(k.count, k.order, trend));
    // Two values with order 3 asked give order 1, and a single value gives order 0.
    EXPECT_EQ(trend.order, std::min(k.order, k.count - 1));
    std::vector<double> fitted(y.size()), residuals(y.size()), scratch(y.size());
    fitTrend(trend, y.data(), fitted.data());
    removeTrend(trend, y.data(), residuals.data());
    const std::vector<double> expected = monomialFit(y, k.order);
    // Rounding errors grow with the size of the values, so the tolerance follows the largest one:
    // for the series near 30000 it is about 3e-5.
    double scale = 0.0;
    for (double v : y) scale = std::max(scale, std::fabs(v));
    for (std::size_t t = 0; t < y.size(); ++t) {
        EXPECT_NEAR(fitted[t], expected[t], 1e-9 * scale) << "t " << t;
        EXPECT_NEAR(residuals[t], y[t] - expected[t], 1e-9 * scale) << "t " << t;
    }
    // With one value the divisor count - 1 is 0, so there is no deviation to compare.
    if (k.count > 1) {
        const double sd = residualSdOf(y, expected);
        // Three values with order 2 are fitted exactly, and their deviation is mere rounding. The
        // floor of 1e-3 * scale keeps the tolerance at 1e-12 * scale or more, where a purely
        // relative one would shrink to nearly nothing.
        EXPECT_NEAR(residualSd(trend, y.data(), scratch.data()), sd, 1e-9 * std::max(sd, 1e-3 * scale));
    }
}

INSTANTIATE_TEST_SUITE_P(
    OrdersAndLengths, TheTrend,
    ::testing::Values(TrendCase{200, 2, 1000.0, 0.5, -0.01, 0.0, 5.0},     // a quadratic drift in noise
                      TrendCase{200, 1, 1000.0, 0.5, -0.01, 0.0, 5.0},     // the curvature stays in the residuals
                      TrendCase{150, 3, 800.0, -2.0, 0.03, -1e-4, 1.0},
                      TrendCase{150, 0, 800.0, 0.0, 0.0, 0.0, 3.0},        // the mean alone
                      TrendCase{400, 2, 30000.0, 1.0, 0.001, 0.0, 0.5},    // a large mean, a small residual
                      TrendCase{5, 2, 10.0, 1.0, 1.0, 0.0, 1.0},
                      TrendCase{3, 2, 10.0, 1.0, 1.0, 0.0, 1.0},           // as many values as coefficients
                      TrendCase{2, 3, 10.0, 1.0, 0.0, 0.0, 1.0},           // fewer: the order falls to 1
                      TrendCase{1, 2, 7.0, 0.0, 0.0, 0.0, 0.0}));

TEST(TheTrendOfAPolynomial, LeavesNothingOfAPolynomialOfItsOrder) {
    for (int order = 0; order <= kMaxTrendOrder; ++order) {
        PolynomialTrend trend;
        ASSERT_TRUE(makePolynomialTrend(60, order, trend));
        std::vector<double> y(60), r(60);
        // Terms are added only up to the order under test, so the trend can represent the whole
        // series and the residuals are rounding alone.
        for (int t = 0; t < 60; ++t) y[std::size_t(t)] = 500.0 + (order >= 1 ? 3.0 * t : 0.0) +
                                                        (order >= 2 ? -0.05 * t * t : 0.0) +
                                                        (order >= 3 ? 0.001 * t * t * t : 0.0);
        removeTrend(trend, y.data(), r.data());
        for (double v : r) EXPECT_NEAR(v, 0.0, 1e-9) << "order " << order;
    }
}

TEST(TheTrendOfAPolynomial, OfOrderZeroLeavesTheDeviationsFromTheMean) {
    PolynomialTrend trend;
    ASSERT_TRUE(makePolynomialTrend(4, 0, trend));
    const double y[4] = {1.0, 2.0, 3.0, 6.0};  // mean 3
    double r[4];
    removeTrend(trend, y, r);
    const double expected[4] = {-2.0, -1.0, 0.0, 3.0};
    for (int t = 0; t < 4; ++t) EXPECT_DOUBLE_EQ(r[t], expected[t]);
    double scratch[4];
    // The squared residuals are 4 + 1 + 0 + 9 = 14, over the divisor 4 - 1 = 3.
    EXPECT_DOUBLE_EQ(residualSd(trend, y, scratch), std::sqrt(14.0 / 3.0));
}

TEST(TheTrendOfAPolynomial, RefusesWhatItCannotFit) {
    PolynomialTrend trend;
    // The refused values lie just outside the limits: count 0, order -1 and one order above the
    // maximum.
    EXPECT_FALSE(makePolynomialTrend(0, 2, trend));
    EXPECT_FALSE(makePolynomialTrend(10, -1, trend));
    EXPECT_FALSE(makePolynomialTrend(10, kMaxTrendOrder + 1, trend));
}

TEST(TheTrendOfAPolynomial, OfOneValueHasNoStandardDeviation) {
    PolynomialTrend trend;
    // Order 2 is accepted for a single value because it is lowered to 0, not refused.
    ASSERT_TRUE(makePolynomialTrend(1, 2, trend));
    const double y = 5.0;
    double scratch = 0.0;
    EXPECT_TRUE(std::isnan(residualSd(trend, &y, &scratch)));
}

}  // namespace
