// Tests of a scaled file's physical values: which headers scale, the values each datatype gives
// (by hand: slope times stored plus intercept, halves to the even whole number), and the refusals.
#include "nifti/value_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nifti/nifti_format.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row gives the two stored fields and whether applying them is asked for, then the return
// value and the ValueScaling that scalingOf must leave. The kept values are compared only when
// scaled is true, so the 1 and 0 of the unscaled rows document the neutral scaling without being
// checked.
struct HeaderCase {
    const char* name;
    double slope, intercept;
    bool apply;
    bool accepted, scaled, applied;
    double keptSlope, keptIntercept;
};

class DecidesTheScaling : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DecidesTheScaling, FromTheStoredFields) {
    const HeaderCase& c = GetParam();
    ValueScaling s;
    std::string refusal;
    EXPECT_EQ(scalingOf(c.slope, c.intercept, c.apply, s, refusal), c.accepted);
    // These two are checked for refused headers too: with slope 0.5, a NaN intercept and applying
    // asked for, the call returns false, yet s must already say scaled and applied.
    EXPECT_EQ(s.scaled, c.scaled);
    EXPECT_EQ(s.applied, c.applied);
    if (c.scaled) {
        EXPECT_EQ(s.slope, c.keptSlope);
        // NaN compares unequal even to itself, so EXPECT_EQ would fail on a NaN that was kept
        // correctly.
        if (std::isnan(c.keptIntercept))
            EXPECT_TRUE(std::isnan(s.intercept));
        else
            EXPECT_EQ(s.intercept, c.keptIntercept);
    }
    // The refusal text and the return value must agree: text exactly when the header is refused,
    // none when it is accepted.
    EXPECT_EQ(refusal.empty(), c.accepted) << refusal;
}

// A slope of 0, NaN or infinity means no scaling whatever the intercept says, and slope 1 with
// intercept 0 counts as none as well. An intercept that is not finite matters only when the
// scaling is to be applied: NaN with apply set is refused, infinity without it is accepted and
// kept.
INSTANTIATE_TEST_SUITE_P(
    Headers, DecidesTheScaling,
    ::testing::Values(HeaderCase{"none", 0, 0, true, true, false, false, 1, 0},
                      HeaderCase{"slope_zero_with_an_intercept", 0, 50, true, true, false, false, 1, 0},
                      HeaderCase{"slope_not_a_number", kNaN, 50, true, true, false, false, 1, 0},
                      HeaderCase{"slope_infinite", kInf, 0, true, true, false, false, 1, 0},
                      HeaderCase{"identity", 1, 0, true, true, false, false, 1, 0},
                      HeaderCase{"slope_and_intercept", 2.5, 100, true, true, true, true, 2.5, 100},
                      HeaderCase{"intercept_only", 1, -7.25, true, true, true, true, 1, -7.25},
                      HeaderCase{"not_applied", 2.5, 100, false, true, true, false, 2.5, 100},
                      HeaderCase{"intercept_not_a_number", 0.5, kNaN, true, false, true, true, 0.5, kNaN},
                      HeaderCase{"intercept_infinite_not_applied", 0.5, kInf, false, true, true, false, 0.5, kInf}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(ValueScaling, RefusesAnInterceptThatIsNotFiniteWithWhatToDo) {
    ValueScaling s;
    std::string refusal;
    ASSERT_FALSE(scalingOf(2.0, kNaN, true, s, refusal));
    EXPECT_EQ(refusal, "scl_inter nan is not a finite number, so its values have no physical meaning; --no-scaling "
                       "runs the plug-in on the stored values");
}

// Fills the struct by hand rather than through scalingOf, so that the conversion tests below do
// not depend on the header rules tested above.
ValueScaling scaling(double slope, double intercept) {
    ValueScaling s;
    s.scaled = s.applied = true;
    s.slope = slope;
    s.intercept = intercept;
    return s;
}

// T must be the C++ type that the datatype code stands for, because the conversion goes by the
// code to interpret the stored values. The count expected is of values that rounding changed, not
// of all values converted.
template <typename T>
void expectValues(std::int32_t datatype, const std::vector<T>& stored, const ValueScaling& s, bool roundReals,
                  const std::vector<std::int16_t>& expected, std::uint64_t expectedRounded) {
    // 777 appears in none of the expected lists, so an element the conversion leaves unwritten
    // shows up as a mismatch.
    std::vector<std::int16_t> out(stored.size(), 777);
    std::uint64_t rounded = 0;
    ConversionFault fault;
    ASSERT_TRUE(convertScaledValuesToInt16(datatype, stored.data(), stored.size(), s, roundReals, out.data(), rounded,
                                           fault))
        << fault.reason;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(rounded, expectedRounded);
}

TEST(ValueScaling, GivesThePhysicalValuesOfEveryIntegerDatatypeRoundedHalfToEven) {
    const ValueScaling half = scaling(0.5, 10.0);  // 0.5 x + 10: odd x end in .5
    // x = -3, -1, 0, 1, 3, 5 give 8.5, 9.5, 10, 10.5, 11.5, 12.5 -> 8, 10, 10, 10, 12, 12.
    expectValues<std::int16_t>(nifti_dt::kInt16, {-3, -1, 0, 1, 3, 5}, half, false, {8, 10, 10, 10, 12, 12}, 5);
    // The negative inputs show that the type is read as signed: -3 taken as the unsigned byte 253
    // would give 136.5 instead of 8.5.
    expectValues<std::int8_t>(nifti_dt::kInt8, {-3, -1, 0, 1, 3, 5}, half, false, {8, 10, 10, 10, 12, 12}, 5);
    expectValues<std::int32_t>(nifti_dt::kInt32, {-3, -1, 0, 1, 3, 5}, half, false, {8, 10, 10, 10, 12, 12}, 5);
    expectValues<std::int64_t>(nifti_dt::kInt64, {-3, -1, 0, 1, 3, 5}, half, false, {8, 10, 10, 10, 12, 12}, 5);
    // 0.5 x + 10 for 0, 1, 2, 65535: 10, 10.5 -> 10, 11, 32777.5 -> outside, so a smaller top.
    expectValues<std::uint16_t>(nifti_dt::kUint16, {0, 1, 2, 65000}, half, false, {10, 10, 11, 32510}, 1);
    // 255 gives 127.5 + 10 = 137.5, which goes to the even 138; with the 10.5 of stored 1 that
    // makes two changed values. Read as a signed byte, 255 would be -1 and give 9.5.
    expectValues<std::uint8_t>(nifti_dt::kUint8, {0, 1, 2, 255}, half, false, {10, 10, 11, 138}, 2);
    // 65000 gives 32510 exactly, so the 10.5 of stored 1 is the one value that rounding changes.
    expectValues<std::uint32_t>(nifti_dt::kUint32, {0, 1, 2, 65000}, half, false, {10, 10, 11, 32510}, 1);
    expectValues<std::uint64_t>(nifti_dt::kUint64, {0, 1, 2, 65000}, half, false, {10, 10, 11, 32510}, 1);
    // The whole int16 range scaled into it: 0.25 x + 100 for the extremes and one between.
    expectValues<std::int16_t>(nifti_dt::kInt16, {-32768, 32767, 6}, scaling(0.25, 100.0), false,
                               {-8092, 8292, 102}, 2);  // -8192 + 100; 8191.75 + 100 -> 8292; 1.5 + 100 -> 102 (even)
}

// Scaled integers are rounded without being asked, but a scaled real that is not whole is a fault
// unless roundReals is set. The same pair, 0.25 and 1.0, is converted with the switch on and then
// refused with it off.
TEST(ValueScaling, RealValuesMustBeWholeWithoutRounding) {
    const ValueScaling s = scaling(2.0, 0.5);
    expectValues<float>(nifti_dt::kFloat32, {0.25f, 1.25f}, s, false, {1, 3}, 0);  // 1 and 3: whole
    expectValues<double>(nifti_dt::kFloat64, {0.25, 1.0}, s, true, {1, 2}, 1);      // 2.5 rounds to 2
    std::vector<std::int16_t> out(2);
    std::uint64_t rounded = 0;
    ConversionFault fault;
    const double stored[] = {0.25, 1.0};
    EXPECT_FALSE(convertScaledValuesToInt16(nifti_dt::kFloat64, stored, 2, s, false, out.data(), rounded, fault));
    // 0.25 scales to the whole number 1 and passes, so the fault is at the second value, 1.0. Its
    // valueText is the stored value, while the reason tells the scaled one.
    EXPECT_EQ(fault.index, 1u);
    EXPECT_EQ(fault.valueText, "1");
    EXPECT_EQ(fault.reason, "scales to 2.5, which is not a whole number");
    // This flag separates a value that rounding could have saved from one outside the range, for
    // which the range test below expects false.
    EXPECT_TRUE(fault.fractional);
}

struct RangeCase {
    const char* name;
    double slope, intercept;
    std::int16_t bad;  // the stored value at index 2
    const char* reason;
};

class RefusesPhysicalValuesOutsideInt16 : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RefusesPhysicalValuesOutsideInt16, AtTheFirstSuchValue) {
    const RangeCase& c = GetParam();
    // The values at 0 and 1 stay in range in each row, so index 2 is the first fault. With slope 1
    // and intercept 0.5 they become 0.5 and 1.5 and are rounded, although roundReals is false,
    // since the stored type is an integer.
    const std::int16_t stored[] = {0, 1, c.bad, 0};
    std::int16_t out[4];
    std::uint64_t rounded = 0;
    ConversionFault fault;
    EXPECT_FALSE(convertScaledValuesToInt16(nifti_dt::kInt16, stored, 4, scaling(c.slope, c.intercept), false, out,
                                            rounded, fault));
    EXPECT_EQ(fault.index, 2u);
    EXPECT_EQ(fault.valueText, std::to_string(c.bad));
    EXPECT_EQ(fault.reason, c.reason);
    EXPECT_FALSE(fault.fractional);
}

// The range is judged after rounding: 32767.5 must name both the scaled value and the 32768 it
// rounds to, while 60100 and -40000 are whole and need one number.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RefusesPhysicalValuesOutsideInt16,
    ::testing::Values(
        RangeCase{"above", 2.0, 100.0, 30000, "scales to 60100, outside the int16 range -32768..32767"},
        RangeCase{"below", 2.0, 0.0, -20000, "scales to -40000, outside the int16 range -32768..32767"},
        // 32767.5 rounds to the even 32768: one past the top.
        RangeCase{"rounding_past_the_top", 1.0, 0.5, 32767,
                  "scales to 32767.5, which rounds to 32768, outside the int16 range -32768..32767"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace
