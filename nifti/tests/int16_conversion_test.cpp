// Rounding to the nearest whole number, halves to the even one, whatever rounding mode is in force.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>

#include "nifti/int16_conversion.h"

namespace {

// Checks the conversion of numeric arrays to 16-bit integers from the bottom up. The rounding
// helper is tried alone first, against a table of inputs and expected results under four
// floating-point rounding modes. The array conversion follows, with rounding allowed and with it
// refused. Those tests read back the output, the running count of rounded values and the fault
// record, which they pass in by reference.
struct RoundingCase {
    double value, nearest;
};

// 0.49999999999999994 is the double just below 0.5, where adding 0.5 and flooring would give 1.
// Just below 2^52 doubles lie half a unit apart, so 4503599627370495.5 is the largest tie there
// is.
const RoundingCase kCases[] = {
    {0.0, 0.0},       {0.5, 0.0},         {1.5, 2.0},          {2.5, 2.0},        {3.5, 4.0},
    {-0.5, -0.0},     {-1.5, -2.0},       {-2.5, -2.0},        {0.49999999999999994, 0.0},
    {0.5000000000000001, 1.0},            {-7.25, -7.0},       {-7.75, -8.0},     {32767.5, 32768.0},
    {-32768.5, -32768.0},                 {4503599627370495.5, 4503599627370496.0},
    {-4503599627370494.5, -4503599627370494.0}};

TEST(Int16Conversion, RoundsHalvesToEvenInEveryRoundingMode) {
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const RoundingCase& c : kCases)
            EXPECT_EQ(roundHalfToEven(c.value), c.nearest) << c.value << " in mode " << mode;
        // The mode belongs to the thread, so it is put back before the next pass and later tests.
        std::fesetround(FE_TONEAREST);
    }
}

TEST(Int16Conversion, CountsOnlyTheValuesRoundingChanged) {
    const float values[] = {1.0f, 1.5f, -0.0f, 2.0f, -3.5f, 0.25f};
    std::int16_t out[6] = {};
    std::uint64_t rounded = 5;  // added to, not reset
    ConversionFault fault;
    ASSERT_TRUE(convertValuesToInt16(16, values, 6, true, out, rounded, fault));
    const std::int16_t expected[6] = {1, 2, 0, 2, -4, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    // 1.5, -3.5 and 0.25 change; -0.0 becomes 0 without counting.
    EXPECT_EQ(rounded, 5u + 3u);
}

TEST(Int16Conversion, WithoutRoundingStopsAtTheFirstFractionAndSaysRoundingWouldHelp) {
    const double values[] = {4.0, -2.0, 6.5, 0.25};
    std::int16_t out[4] = {};
    std::uint64_t rounded = 0;
    ConversionFault fault;
    EXPECT_FALSE(convertValuesToInt16(64, values, 4, false, out, rounded, fault));
    EXPECT_EQ(fault.index, 2u);
    EXPECT_EQ(fault.valueText, "6.5");
    EXPECT_EQ(fault.reason, "is not a whole number");
    EXPECT_TRUE(fault.fractional);
    EXPECT_EQ(rounded, 0u);
    // 40000 is above 32767 and no rounding brings it into range, so fractional must turn false in
    // the same fault object that held true before.
    const std::int32_t wide[] = {1, 40000};
    EXPECT_FALSE(convertValuesToInt16(8, wide, 2, true, out, rounded, fault));
    EXPECT_EQ(fault.index, 1u);
    EXPECT_FALSE(fault.fractional);
}

}  // namespace
