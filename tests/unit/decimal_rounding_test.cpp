// Exact decimal-to-double rounding: known values, printed doubles read back, halfway points.
#include "settings/decimal_rounding.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Tests the rounding of a decimal digit string to the nearest double, with ties going to the even
// neighbour. The digits are read as a fraction after a point and scaled by a power of ten, so
// "314" with exponent 1 is 3.14. A table holds known results, random doubles are printed and read
// back, and halfway points between neighbouring doubles are built by arithmetic on decimal text,
// so that the expected answer does not depend on floating-point rounding. The random generators
// have fixed seeds, so a failure repeats.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Reads "I.F" or "I" (digits only) exactly as written.
double roundFixedText(const std::string& text) {
    // Without a point this is npos, and the next line then takes the whole text as the integer
    // part.
    std::size_t point = text.find('.');
    std::string integer = text.substr(0, point);
    // The test for npos is needed: npos + 1 wraps to 0, which would append the integer digits a
    // second time.
    std::string digits = integer + (point == std::string::npos ? "" : text.substr(point + 1));
    // Trailing zeros can go because the exponent comes from the integer part's length, not from
    // the digit count: "100.0" becomes "1" with exponent 3, still 100. A text of zeros only leaves
    // no digits at all.
    std::size_t trailing = digits.find_last_not_of('0');
    digits.erase(trailing == std::string::npos ? 0 : trailing + 1);
    return roundDecimalToDouble(digits.data(), digits.size(), std::int64_t(integer.size()));
}

// The value stands for 0.DIGITS times 10^exponent, with leading zeros counted as places: "0025"
// with exponent 2 is 0.0025 * 100 = 0.25. The exponent has 64 bits, which the case with 4000000000
// needs.
struct RoundingCase {
    const char* name;
    std::string digits;
    std::int64_t exponent;
    double value;
};

std::ostream& operator<<(std::ostream& out, const RoundingCase& c) { return out << c.name; }

class DecimalRounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(DecimalRounding, GivesTheNearestDouble) {
    const RoundingCase& c = GetParam();
    double value = roundDecimalToDouble(c.digits.data(), c.digits.size(), c.exponent);
    // Hexadecimal output shows the significand exactly, so a difference in the last bit is visible
    // in the message. The format stays set on the stream and covers the expected value too.
    EXPECT_EQ(bitsOf(value), bitsOf(c.value)) << std::hexfloat << value << " expected " << c.value;
}

// Serves both as the expected result of overflow and as the upward direction for nextafter.
const double kInf = std::numeric_limits<double>::infinity();

// Cases at a boundary come with neighbours that fall on the other side. 1 + 3 * 2^-53 lies between
// 1 + 2^-52, whose last bit is 1, and 1 + 2^-51, whose last bit is 0, so that tie goes up, while
// the tie just above 1 goes down. The long digit strings differ only at their very end, so
// dropping far digits would give a wrong answer.
INSTANTIATE_TEST_SUITE_P(
    Values, DecimalRounding,
    testing::Values(
        RoundingCase{"Nothing", "", 0, 0.0}, RoundingCase{"Zeros", "000", 5, 0.0},
        RoundingCase{"One", "1", 1, 1.0}, RoundingCase{"LeadingZeroDigits", "0025", 2, 0.25},
        RoundingCase{"Tenth", "1", 0, 0.1}, RoundingCase{"ThreeFourteen", "314", 1, 3.14},
        RoundingCase{"PowerOfTwo", "1048576", 7, 1048576.0},
        // Values that a multiplication in x87 extended precision rounds twice, to the wrong side.
        RoundingCase{"ProductRoundedTwiceA", "2082963089027404", 36, 0x1.40ee684b35a0bp+117},
        RoundingCase{"ProductRoundedTwiceB", "4723381443076643", 24, 0x1.90160229344f5p+78},
        RoundingCase{"ProductRoundedTwiceC", "67858719138038", 27, 0x1.18a836ad89f1dp+89},
        RoundingCase{"HalfwayAboveOneToEven", "100000000000000011102230246251565404236316680908203125", 1, 1.0},
        RoundingCase{"HalfwayToOddRoundsUp", "100000000000000033306690738754696212708950042724609375", 1,
                     1.0 + 0x1p-51},
        RoundingCase{"LargestDouble", "17976931348623157", 309, std::numeric_limits<double>::max()},
        RoundingCase{"HalfwayAboveLargestDoubleOverflows",
                     "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
                     "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
                     "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
                     "699508093042880177904174497792",
                     309, kInf},
        RoundingCase{"JustBelowThatHalfway",
                     "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977"
                     "587207096330286416692887910946555547851940402630657488671505820681908902000708383676273854845"
                     "817711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559"
                     "699508093042880177904174497791999",
                     309, std::numeric_limits<double>::max()},
        RoundingCase{"TenToThe309", "1", 310, kInf}, RoundingCase{"HugeExponent", "5", 4000000000LL, kInf},
        RoundingCase{"SmallestNormal", "22250738585072014", -307, std::numeric_limits<double>::min()},
        RoundingCase{"SmallestSubnormal", "49406564584124654", -323, std::numeric_limits<double>::denorm_min()},
        // 2^-1075 exactly, halfway between 0 and the smallest subnormal: ties to the even 0.
        RoundingCase{"HalfSmallestSubnormalRoundsToZero",
                     "24703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081"
                     "79961898982823477228588654633283551779698981993873980053909390631503565951557022639229085839244"
                     "91051844359318028499365361525003193704576782492193656236698636584807570015857692699037063119282"
                     "79558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470"
                     "45402082816622623785739345073633900796776193057750674017632467360096895134053553745851666113422"
                     "37666786041621596804619144672918403005300575308490487653917113865916462395249126236538818796362"
                     "39373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186"
                     "948667994968324049705821028513185451396213837722826145437693412532098591327667236328125",
                     -323, 0.0},
        RoundingCase{"JustAboveHalfSmallestSubnormal",
                     "24703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081"
                     "79961898982823477228588654633283551779698981993873980053909390631503565951557022639229085839244"
                     "91051844359318028499365361525003193704576782492193656236698636584807570015857692699037063119282"
                     "79558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470"
                     "45402082816622623785739345073633900796776193057750674017632467360096895134053553745851666113422"
                     "37666786041621596804619144672918403005300575308490487653917113865916462395249126236538818796362"
                     "39373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186"
                     "9486679949683240497058210285131854513962138377228261454376934125320985913276672363281250001",
                     -323, std::numeric_limits<double>::denorm_min()},
        RoundingCase{"FarBelowSubnormals", "99999", -324, 0.0},
        RoundingCase{"SubnormalRoundingUpToNormal", "22250738585072013", -307, std::numeric_limits<double>::min()}),
    [](const testing::TestParamInfo<RoundingCase>& info) { return std::string(info.param.name); });

// Random positive finite doubles, a fifth of them subnormal.
double randomDouble(std::mt19937_64& random) {
    for (;;) {
        // Clearing the top bit removes the sign. Random bits spread the values over all exponents
        // instead of crowding them near one magnitude.
        std::uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFull;
        // Clearing the exponent bits as well leaves a subnormal or zero.
        if (random() % 5 == 0) bits &= 0x000FFFFFFFFFFFFFull;
        double v = fromBits(bits);
        // Infinities, NaNs and zero are drawn again.
        if (std::isfinite(v) && v > 0) return v;
    }
}

// Scientific text d.dddde±x read back as digits and exponent.
double roundScientificText(const char* begin, const char* end) {
    std::string text(begin, end);
    std::size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    // A single digit, as in "5e-324", has no point to remove.
    if (digits.size() > 1) digits.erase(1, 1);
    long long power = std::stoll(text.substr(e + 1));
    // Moving the point in front of the first digit raises the power by one: "2.5e+01" gives "25"
    // with exponent 2, which is 25.
    return roundDecimalToDouble(digits.data(), digits.size(), power + 1);
}

TEST(DecimalRoundingRoundTrip, PrintedDoublesReadBackToThemselves) {
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 1500; ++i) {
        double v = randomDouble(random);
        char text[64];
        // Without a precision, to_chars writes the fewest digits that still identify the double,
        // which leaves the reader little margin.
        auto shortest = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
        ASSERT_EQ(bitsOf(roundScientificText(text, shortest.ptr)), bitsOf(v)) << std::string(text, shortest.ptr);
        // Sixteen digits after the point make seventeen significant ones, enough to identify any
        // double.
        auto seventeen = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 16);
        ASSERT_EQ(bitsOf(roundScientificText(text, seventeen.ptr)), bitsOf(v)) << std::string(text, seventeen.ptr);
    }
}

// The exact decimal text of a double, and the exact halfway point between two of them.
std::string exactText(double v) {
    // The longest text has 309 integer digits, a point and 1080 fraction digits, 1390 characters
    // in all.
    static char text[1500];
    // No double needs more than 1074 fraction digits, so the text is exact. The fixed count also
    // gives the equal fraction lengths that halfwayText relies on.
    auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 1080);
    return std::string(text, end.ptr);
}

// (a + b) / 2 for texts "I.F" with fractions of equal length; one more fraction digit.
std::string halfwayText(const std::string& a, const std::string& b) {
    std::size_t pointA = a.find('.');
    std::size_t pointB = b.find('.');
    std::size_t integerLength = std::max(pointA, pointB);
    // The shorter integer part is padded so that digits line up, as when the pair straddles a
    // power of ten. The added zero leaves room for the half of an odd last digit.
    std::string x = std::string(integerLength - pointA, '0') + a.substr(0, pointA) + a.substr(pointA + 1) + "0";
    std::string y = std::string(integerLength - pointB, '0') + b.substr(0, pointB) + b.substr(pointB + 1) + "0";
    std::string sum(x.size() + 1, '0');
    int carry = 0;
    // The sum is stored one place to the right, which keeps its first place free for the last
    // carry.
    for (std::size_t i = x.size(); i-- > 0;) {
        int digit = (x[i] - '0') + (y[i] - '0') + carry;
        sum[i + 1] = char('0' + digit % 10);
        carry = digit / 10;
    }
    sum[0] = char('0' + carry);
    std::string half(sum.size(), '0');
    int rest = 0;
    // Long division by two from the left: the remainder, 0 or 1, counts as ten in the next place.
    for (std::size_t i = 0; i < sum.size(); ++i) {
        int value = rest * 10 + (sum[i] - '0');
        half[i] = char('0' + value / 2);
        rest = value % 2;
    }
    // The carry place lengthens the integer part by one: "1.0" and "2.0" add up to 0300, halve to
    // 0150 and give "01.50".
    std::size_t halfInteger = integerLength + 1;
    return half.substr(0, halfInteger) + "." + half.substr(halfInteger);
}

TEST(DecimalRoundingHalfway, TiesGoToEvenAndAnyExcessDecides) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 300; ++i) {
        double v = randomDouble(random);
        double next = std::nextafter(v, kInf);
        // Above the largest double comes infinity, which has no decimal text to average.
        if (!std::isfinite(next)) continue;
        std::string halfway = halfwayText(exactText(v), exactText(next));
        halfway.erase(halfway.find_last_not_of('0') + 1);  // keeps the point
        // Neighbouring doubles have consecutive bit patterns, so exactly one of the two ends in a
        // 0 bit.
        double even = (bitsOf(v) & 1) == 0 ? v : next;
        ASSERT_EQ(bitsOf(roundFixedText(halfway)), bitsOf(even)) << halfway;
        ASSERT_EQ(bitsOf(roundFixedText(halfway + "01")), bitsOf(next)) << halfway;
        // Just below: the last non-zero digit one less, every digit after it a 9, and more 9s.
        std::string below = halfway;
        // The point is skipped too, since the last non-zero digit may lie before it: "0150."
        // becomes "0149.", and the added 99 makes it 149.99. That digit is at least 1, so taking
        // one away never borrows.
        std::size_t last = below.find_last_not_of("0.");
        below[last] = char(below[last] - 1);
        for (std::size_t i = last + 1; i < below.size(); ++i) {
            if (below[i] != '.') below[i] = '9';
        }
        ASSERT_EQ(bitsOf(roundFixedText(below + "99")), bitsOf(v)) << halfway;
    }
}

}  // namespace
