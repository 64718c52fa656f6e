// Tests of the command's numbers as text: the same in a locale with a decimal comma as in C.
#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "tests/support/comma_locale.h"

namespace {

// In the machine's German locale (the setup script provides it), whose decimal point is a comma.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(useCommaLocale()) << "no locale with a decimal comma is installed"; }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST_F(CommaLocale, ShortestDecimalsReadBackAsTheSameDouble) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"}, {1e-7, "1e-07"}, {8523.715176715177, "8523.715176715177"},
                 {0.0, "0"}, {-2.5, "-2.5"}, {kInfinity, "inf"}, {std::nan(""), ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(shortestDecimal(c.value), c.text);
        if (!std::isfinite(c.value)) continue;
        const std::string text = shortestDecimal(c.value);
        double back = -1.0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST_F(CommaLocale, FixedDecimalsRoundToTheNearestWithAPoint) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {82.94, 1, "82.9"},
        {82.96, 1, "83.0"},
        {0.25, 1, "0.2"},    // exactly halfway: the even digit
        {0.75, 1, "0.8"},
        {0.35, 1, "0.3"},    // the double is 0.34999999999999997779...
        {12.25, 1, "12.2"},
        {0.0125, 4, "0.0125"},
        {1.0 / 3.0, 4, "0.3333"},
        {1234567.0, 1, "1234567.0"},  // no grouping of thousands
        {7.0, 0, "7"},
        {1152921504606846976.0, 1, "1152921504606846976.0"},  // 2^60: every digit, no exponent
        {std::nan(""), 1, "NaN"},
        {kInfinity, 1, "Infinity"},
        {-kInfinity, 4, "-Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedDecimal(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
