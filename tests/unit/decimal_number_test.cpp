// Decimal numbers read character by character: where they begin and end, and their rounding.
#include "settings/decimal_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Tests a reader that picks a number out of text one character at a time, from its first digit or
// point to the first character that cannot continue it. A table of texts goes through the one-call
// form, which takes a buffer and its length; the remaining tests drive start, feed, found and
// value one by one, starting the number before anything is fed. Results are compared as bit
// patterns, which catches an error in the last bit and tells 0.0 from -0.0, where == would not.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double readText(const std::string& text) { return readDecimalNumber(text.data(), text.size()); }

const double kInf = std::numeric_limits<double>::infinity();

// The text is a std::string because some cases are assembled at run time, more than a million
// characters long. The name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct NumberCase {
    const char* name;
    std::string text;
    double value;
};

// GoogleTest prints the parameter through this, which cuts a case with a huge text down to its
// name.
std::ostream& operator<<(std::ostream& out, const NumberCase& c) { return out << c.name; }

class DecimalNumberText : public testing::TestWithParam<NumberCase> {};

TEST_P(DecimalNumberText, ReadsToTheCorrectlyRoundedDouble) {
    const NumberCase& c = GetParam();
    double value = readText(c.text);
    // substr keeps the failure message short for the huge texts; a text below 80 characters is
    // shown whole.
    EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << c.text.substr(0, 80) << " read as " << value;
}

// Parentheses matter: with braces the two arguments would be taken as a list of characters.
std::string zeros(std::size_t count) { return std::string(count, '0'); }

// The scaled cases pair a huge digit count with a huge exponent: 999999 zeros after the point and
// then a 1 make 10^-1000000, which E1000000 brings back to 1. Both must therefore be combined
// before overflow or underflow is decided. The longest exponents do not fit in 64 bits, so they
// must not wrap around, and a zero stays 0 whatever its exponent.
INSTANTIATE_TEST_SUITE_P(
    Grammar, DecimalNumberText,
    testing::Values(NumberCase{"Integer", "7", 7.0}, NumberCase{"LeadingZeros", "007", 7.0},
                    NumberCase{"Zero", "0", 0.0}, NumberCase{"Fraction", "2.5", 2.5},
                    NumberCase{"LeadingPoint", ".5", 0.5}, NumberCase{"TrailingPoint", "5.", 5.0},
                    NumberCase{"LonePoint", ".", 0.0}, NumberCase{"PointThenExponent", "5.E1", 50.0},
                    NumberCase{"PointWithoutDigitsTakesNoExponent", ".E5", 0.0},
                    NumberCase{"Exponent", "1E1", 10.0}, NumberCase{"PlusExponent", "1E+2", 100.0},
                    NumberCase{"MinusExponent", "25E-1", 2.5}, NumberCase{"FractionExponent", ".125E3", 125.0},
                    NumberCase{"ExponentWithoutDigits", "1E", 1.0},
                    NumberCase{"ExponentSignWithoutDigits", "1E+", 1.0},
                    NumberCase{"ExponentMinusWithoutDigits", "3E-X", 3.0},
                    NumberCase{"DoubleE", "1EE5", 1.0}, NumberCase{"LowerCaseEIsNoExponent", "1e5", 1.0},
                    NumberCase{"SecondPointEnds", "1.2.3", 1.2}, NumberCase{"SignBeforeDigitsIgnored", "-3", 3.0},
                    NumberCase{"TextBeforeIgnored", "ABC=4.5", 4.5}, NumberCase{"NoHexadecimal", "0X1A", 0.0},
                    NumberCase{"NoDigitAtAll", "INF", 0.0}, NumberCase{"CommaEnds", "3,5", 3.0},
                    NumberCase{"Tenth", "0.1", 0.1}, NumberCase{"ThreeFourteen", "3.14", 3.14},
                    NumberCase{"Overflow", "1E400", kInf},
                    NumberCase{"LargestDouble", "1.7976931348623157E308", std::numeric_limits<double>::max()},
                    NumberCase{"AboveLargestDoubleHalfway", "1.7976931348623159E308", kInf},
                    NumberCase{"Underflow", "1E-400", 0.0},
                    NumberCase{"SmallestSubnormal", "4.9406564584124654E-324",
                               std::numeric_limits<double>::denorm_min()},
                    // 2^-1075 is 2.4703282292062327208...E-324: halfway to the smallest subnormal.
                    NumberCase{"BelowHalfSmallestSubnormal", "2.4703282292062327E-324", 0.0},
                    NumberCase{"AboveHalfSmallestSubnormal", "2.4703282292062328E-324",
                               std::numeric_limits<double>::denorm_min()},
                    NumberCase{"HugeExponent", "1E99999999999999999999999999", kInf},
                    NumberCase{"HugeNegativeExponent", "1E-99999999999999999999999999", 0.0},
                    NumberCase{"ZeroWithHugeExponent", "0.000E99999999999999", 0.0},
                    NumberCase{"ManyIntegerDigits", "1" + zeros(400), kInf},
                    NumberCase{"ManyIntegerDigitsScaledBack", "1" + zeros(400) + "E-400", 1.0},
                    NumberCase{"ManyLeadingZerosScaledBack", "0." + zeros(999999) + "1E1000000", 1.0},
                    NumberCase{"ManyZerosAfterFirstDigit", "25" + zeros(2000) + "E-2001", 2.5},
                    // 1 + 2^-53 is halfway between 1 and the next double: ties go to the even 1;
                    // any non-zero digit after it, however far away, rounds up.
                    NumberCase{"ExactHalfwayToEven", "1.00000000000000011102230246251565404236316680908203125", 1.0},
                    NumberCase{"HalfwayThenFarDigitRoundsUp",
                               "1.00000000000000011102230246251565404236316680908203125" + zeros(1000000) + "1",
                               1.0 + 0x1p-52},
                    NumberCase{"HalfwayThenFarZerosStays",
                               "1.00000000000000011102230246251565404236316680908203125" + zeros(1000000) + "E0",
                               1.0},
                    NumberCase{"JustBelowHalfwayWithManyNines",
                               "1.00000000000000011102230246251565404236316680908203124" + std::string(3000, '9'),
                               1.0}),
    [](const testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// feed answers true while the number can go on, which includes characters skipped before it
// begins, and false once it has ended.
TEST(DecimalNumber, BeginsAtTheFirstDigitOrPointAndReportsTheEnd) {
    DecimalNumber number;
    startDecimalNumber(number);
    EXPECT_FALSE(decimalNumberFound(number));
    EXPECT_TRUE(feedDecimalNumber(number, '-'));
    EXPECT_TRUE(feedDecimalNumber(number, 'X'));
    EXPECT_FALSE(decimalNumberFound(number));
    EXPECT_TRUE(feedDecimalNumber(number, '4'));
    EXPECT_TRUE(decimalNumberFound(number));
    EXPECT_TRUE(feedDecimalNumber(number, '2'));
    EXPECT_FALSE(feedDecimalNumber(number, 'X'));
    // Once ended, later digits are no part of it.
    EXPECT_FALSE(feedDecimalNumber(number, '7'));
    // The value can still be read after the end, and the refused 7 has not turned 42 into 427.
    EXPECT_EQ(bitsOf(decimalNumberValue(number)), bitsOf(42.0));
}

TEST(DecimalNumber, LonePointCountsAsFoundWithValueZero) {
    DecimalNumber number;
    startDecimalNumber(number);
    feedDecimalNumber(number, '.');
    EXPECT_TRUE(decimalNumberFound(number));
    // A second point cannot continue the number, so it ends here although no digit came.
    EXPECT_FALSE(feedDecimalNumber(number, '.'));
    EXPECT_EQ(bitsOf(decimalNumberValue(number)), bitsOf(0.0));
}

TEST(DecimalNumber, NothingFedIsZeroAndNotFound) {
    DecimalNumber number;
    startDecimalNumber(number);
    EXPECT_FALSE(decimalNumberFound(number));
    // A value of 0 cannot tell an absent number from a written 0; only the found query separates
    // them.
    EXPECT_EQ(bitsOf(decimalNumberValue(number)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(readDecimalNumber("", 0)), bitsOf(0.0));
}

}  // namespace
