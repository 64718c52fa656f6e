// Locale-independent number printing: one digit after the point, and the %g form of the CSV.
#include "text/number_text.h"

#include <gtest/gtest.h>

#include "tests/support/comma_locale.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct PrintCase {
    double value;
    const char* text;
};

// GoogleTest calls this when it has to show a parameter, so a failing case is named by its
// expected text and not by a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const PrintCase& c) { return out << c.text; }

// A caller may claim a smaller size than the array has, to test cutting, but not more than 64. The
// result is read up to its NUL, so formatFixed1 has to terminate what it writes, cut or not.
std::string fixed1(double value, std::size_t size = 64) {
    char buffer[64];
    formatFixed1(buffer, size, value);
    return buffer;
}

std::string general6(double value) {
    char buffer[64];
    formatGeneral6(buffer, sizeof buffer, value);
    return buffer;
}

class Fixed1Text : public testing::TestWithParam<PrintCase> {};

TEST_P(Fixed1Text, PrintsOneDigitAfterThePoint) { EXPECT_EQ(fixed1(GetParam().value), GetParam().text); }

// Halfway cases round to even on the exact binary value, like the C library's "%1.1f".
INSTANTIATE_TEST_SUITE_P(
    Values, Fixed1Text,
    testing::Values(PrintCase{4.0, "4.0"}, PrintCase{3.0, "3.0"}, PrintCase{double(3.14f), "3.1"},
                    PrintCase{2.5, "2.5"}, PrintCase{25.0, "25.0"}, PrintCase{0.0, "0.0"}, PrintCase{-0.5, "-0.5"},
                    PrintCase{0.25, "0.2"}, PrintCase{0.75, "0.8"}, PrintCase{2.75, "2.8"},
                    PrintCase{0.05, "0.1"}, PrintCase{0.35, "0.3"}, PrintCase{9.96, "10.0"},
                    PrintCase{1e20, "100000000000000000000.0"}, PrintCase{std::numeric_limits<double>::infinity(), "inf"},
                    PrintCase{-std::numeric_limits<double>::infinity(), "-inf"},
                    PrintCase{std::numeric_limits<double>::quiet_NaN(), "nan"}));

// The largest float has 39 digits before the point, which with ".0" and the NUL takes 42 of the 64
// bytes. With a size of 4, 123.25 keeps three characters and the NUL, so the point falls away too.
TEST(Fixed1Text, LargestFloatPrintsInFullAndIsCutToTheBuffer) {
    EXPECT_EQ(fixed1(double(std::numeric_limits<float>::max())), "340282346638528859811704183484516925440.0");
    EXPECT_EQ(fixed1(123.25, 4), "123");
}

class General6Text : public testing::TestWithParam<PrintCase> {};

TEST_P(General6Text, PrintsSixSignificantDigitsWithThreeDigitExponents) {
    EXPECT_EQ(general6(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, General6Text,
    testing::Values(PrintCase{4.0, "4"}, PrintCase{2.5, "2.5"}, PrintCase{0.0001, "0.0001"},
                    PrintCase{0.00005, "5e-005"}, PrintCase{1e6, "1e+006"}, PrintCase{123456789.0, "1.23457e+008"},
                    PrintCase{100000.0, "100000"}, PrintCase{double(4.2f), "4.2"}, PrintCase{1e100, "1e+100"},
                    PrintCase{1e-300, "1e-300"}, PrintCase{-3.5, "-3.5"},
                    PrintCase{std::numeric_limits<double>::infinity(), "inf"}));


// Both strings are made while the comma locale is set and compared after the reset, so the checks
// run in the "C" locale again.
TEST(NumberText, CommaLocaleStillPrintsAPoint) {
    if (!useCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
    std::string fixed = fixed1(2.5);
    std::string general = general6(0.00005);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(fixed, "2.5");
    EXPECT_EQ(general, "5e-005");
}

}  // namespace
