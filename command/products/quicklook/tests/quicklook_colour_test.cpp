// Tests of the picture's grey window: the 2nd and 98th percentile by nearest rank over the finite
// values of the mean, against a sorted copy, and the widening when they coincide.
#include "command/products/quicklook/quicklook_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

// As the window reads: the finite values sorted, the ranks nearest 2 % and 98 % of the way.
GreyWindow sortedWindow(const std::vector<float>& mean) {
    std::vector<float> finite;
    for (float v : mean)
        if (std::isfinite(v)) finite.push_back(v);
    if (finite.empty()) return {0.0, 1.0};
    std::sort(finite.begin(), finite.end());
    const auto at = [&](double fraction) {
        return double(finite[std::size_t(std::floor(fraction * double(finite.size() - 1) + 0.5))]);
    };
    GreyWindow w{at(0.02), at(0.98)};
    if (!(w.high > w.low)) w = {finite.front(), finite.back()};
    if (!(w.high > w.low)) w.high = w.low + 1.0;
    return w;
}

std::vector<float> drawn(std::size_t n, unsigned seed, bool withUnfinite) {
    std::mt19937 random(seed);
    std::normal_distribution<float> value(1000.0f, 200.0f);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = value(random);
        if (withUnfinite && i % 7 == 3) v[i] = std::numeric_limits<float>::quiet_NaN();
        if (withUnfinite && i % 11 == 5) v[i] = i % 2 == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return v;
}

struct WindowCase {
    const char* name;
    std::vector<float> mean;
};

class GreyWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(GreyWindowTest, IsTheNearestRanksOfTheSortedFiniteValues) {
    const GreyWindow expected = sortedWindow(GetParam().mean), got = greyWindow(GetParam().mean);
    EXPECT_EQ(got.low, expected.low);
    EXPECT_EQ(got.high, expected.high);
}

const float kNan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, GreyWindowTest,
    ::testing::Values(WindowCase{"none", {}}, WindowCase{"no finite value", {kNan, kNan}},
                      WindowCase{"one value", {5.0f}}, WindowCase{"two values", {9.0f, 4.0f}},
                      WindowCase{"ties at both ends", {3.0f, 3.0f, 3.0f, 8.0f, 8.0f}},
                      WindowCase{"two hundred equal values", std::vector<float>(200, 7.0f)},
                      WindowCase{"a thousand values", drawn(1000, 1, false)},
                      WindowCase{"a thousand values, some not finite", drawn(1000, 2, true)},
                      WindowCase{"a grid's worth of values", drawn(96 * 96 * 60, 3, true)}));

TEST(GreyWindowTest, WidensToTheWholeRangeThenByOne) {
    std::vector<float> mostlyEqual(200, 7.0f);
    mostlyEqual[13] = 9.0f;  // both percentiles are 7: the window is the whole range
    EXPECT_EQ(greyWindow(mostlyEqual).low, 7.0);
    EXPECT_EQ(greyWindow(mostlyEqual).high, 9.0);
    EXPECT_EQ(greyWindow(std::vector<float>(3, 2.5f)).high, 3.5);
}

}  // namespace
