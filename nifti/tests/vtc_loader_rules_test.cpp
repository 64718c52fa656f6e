// The loader's rules where a header leaves room: the scaling applied or not, and reported, the repetition
// time and its default, rounding real values, a data offset inside the header.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nifti/tests/nifti_fixture.h"
#include "nifti/vtc_loader.h"
#include "nifti/tests/vtc_fixture.h"

namespace {

// scl_slope and scl_inter are applied unless the options say otherwise; the report says whether the
// header sets a scaling and what it did. The stored values are 0 to 47, each once (positionCode).
struct ScalingCase {
    const char* name;
    int version;
    double slope, inter;
    bool apply;
    bool scaled, applied;
    // NIfTI-1 stores the two fields as float32, so 0.0754 is reported back as 0.0754f, while
    // NIfTI-2 stores doubles and returns 0.1 unchanged. A header without a scaling reports 1 and
    // 0.
    double reportedSlope, reportedInter;
    std::int16_t at2103;     // the VTC value of stored 41 (x 2, y 1, z 0, t 3), by hand
    std::uint64_t rounded;   // values rounding changed, by hand
    const char* notice;      // "" for none; "@" is the path
};

class ReportsTheScaling : public ::testing::TestWithParam<ScalingCase> {};

// A small int16 file of NIfTI `version` with this scaling and these values; its path.
std::string writeScaledFile(const std::string& name, int version, double slope, double inter,
                            const std::vector<std::int16_t>& values) {
    // Datatype 4 with 16 bits is int16, and the grid of 3 x 2 x 2 x 4 needs exactly 48 values.
    NiftiFixture f = smallFixture(4, 16);
    f.version = version;
    f.sclSlope = slope;
    f.sclInter = inter;
    f.setValues(values);
    const std::string path = pathFor(name + ".nii");
    writeFileBytes(path, f.bytes());
    return path;
}

TEST_P(ReportsTheScaling, AndHandsOnTheValuesItAsksFor) {
    const ScalingCase& c = GetParam();
    // With an offset of 0 each stored value equals its position in the file, so (2, 1, 0, 3) holds
    // 2 + 3 + 0 + 36 = 41. The case name goes into the file name, which keeps the rows from
    // overwriting each other's file.
    const std::string path =
        writeScaledFile(std::string("scaled_") + c.name, c.version, c.slope, c.inter, positionValues<std::int16_t>(0));
    VtcVolume v;
    VtcLoadReport report;
    report.roundedValues = 99;  // replaced by the load
    VtcLoadOptions options;
    options.scaling = c.apply;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error, nullptr, options, &report)) << error;
    EXPECT_EQ(v.values[vtcIndex(v, 2, 1, 0, 3)], c.at2103);
    EXPECT_EQ(report.scaled, c.scaled);
    EXPECT_EQ(report.scalingApplied, c.applied);
    EXPECT_EQ(report.slope, c.reportedSlope);
    // A NaN intercept that is reported faithfully is still unequal to itself, so it needs its own
    // check.
    if (std::isnan(c.reportedInter))
        EXPECT_TRUE(std::isnan(report.intercept));
    else
        EXPECT_EQ(report.intercept, c.reportedInter);
    EXPECT_EQ(report.roundedValues, c.rounded);
    std::vector<std::string> notices;
    // An empty notice has no "@" to find, and replace would throw on the position that find then
    // returns; such a row expects an empty list instead.
    if (*c.notice) notices.push_back(std::string(c.notice).replace(std::string(c.notice).find('@'), 1, path));
    // The whole list is compared, so an additional notice fails the test just as a missing or
    // changed one does.
    EXPECT_EQ(report.notices, notices);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The notice follows the outcome: none without a scaling, one naming --no-scaling when it is left
// off, and one for an applied scaling that mentions rounding only if a value changed. 4 x - 8
// keeps whole numbers whole, so its notice ends after the physical values.
INSTANTIATE_TEST_SUITE_P(
    Scalings, ReportsTheScaling,
    ::testing::Values(
        ScalingCase{"none", 1, 0, 0, true, false, false, 1, 0, 41, 0, ""},
        ScalingCase{"identity", 1, 1, 0, true, false, false, 1, 0, 41, 0, ""},
        ScalingCase{"slope_not_a_number", 1, kNaN, 50, true, false, false, 1, 0, 41, 0, ""},
        // 2.5 x + 100: 202.5 rounds to the even 202; the 24 odd stored values end in .5.
        ScalingCase{"slope_and_intercept", 1, 2.5, 100, true, true, true, 2.5, 100, 202, 24,
                    "@: scl_slope 2.5 and scl_inter 100 are applied; the plug-in gets the physical values, rounded to "
                    "whole numbers (24 values changed, each by at most 0.5)"},
        // x - 7.25: 33.75 gives 34; every value changes.
        ScalingCase{"intercept_only", 1, 1, -7.25, true, true, true, 1, -7.25, 34, 48,
                    "@: scl_slope 1 and scl_inter -7.25 are applied; the plug-in gets the physical values, rounded to "
                    "whole numbers (48 values changed, each by at most 0.5)"},
        // 4 x - 8: whole, nothing rounded.
        ScalingCase{"whole_physical_values", 1, 4, -8, true, true, true, 4, -8, 156, 0,
                    "@: scl_slope 4 and scl_inter -8 are applied; the plug-in gets the physical values"},
        ScalingCase{"not_applied", 1, 2.5, 100, false, true, false, 2.5, 100, 41, 0,
                    "@: scl_slope 2.5 and scl_inter 100 are not applied (--no-scaling); the plug-in gets the stored "
                    "values"},
        ScalingCase{"intercept_not_a_number_not_applied", 1, 0.0754, kNaN, false, true, false, 0.0754f, kNaN, 41, 0,
                    "@: scl_slope 0.0754 and scl_inter nan are not applied (--no-scaling); the plug-in gets the stored "
                    "values"},
        // 0.1 x + 3100.76 in double: 3104.86 gives 3105; no value is whole.
        ScalingCase{"nifti2_double", 2, 0.1, 3100.76, true, true, true, 0.1, 3100.76, 3105, 48,
                    "@: scl_slope 0.1 and scl_inter 3100.76 are applied; the plug-in gets the physical values, rounded "
                    "to whole numbers (48 values changed, each by at most 0.5)"}),
    [](const ::testing::TestParamInfo<ScalingCase>& info) { return std::string(info.param.name); });

// A header and stored value that the default options must refuse. One value fills the whole file,
// so a range fault is reported at the very first position, (x 0, y 0, z 0, t 0).
struct RefusedScaling {
    const char* name;
    double slope, inter;
    std::int16_t stored;  // every value
    const char* error;    // "@" is the path
};

class RefusesAScaling : public ::testing::TestWithParam<RefusedScaling> {};

TEST_P(RefusesAScaling, InOneLineThatSaysWhatToDo) {
    const RefusedScaling& c = GetParam();
    const std::string path =
        writeScaledFile(std::string("refused_") + c.name, 1, c.slope, c.inter, std::vector<std::int16_t>(48, c.stored));
    VtcVolume v;
    std::string error;
    EXPECT_FALSE(loadNiftiVtc(path, v, error));
    EXPECT_EQ(error, std::string(c.error).replace(std::string(c.error).find('@'), 1, path));
    // The refusal advises --no-scaling, so the same file is loaded again with the scaling off to
    // show that the advice works: neither the NaN intercept nor the 40100 that 20000 scales to
    // matters then.
    VtcLoadOptions stored;
    stored.scaling = false;
    EXPECT_TRUE(loadNiftiVtc(path, v, error, nullptr, stored)) << error;
}

// The two refusals come from different stages: the NaN intercept is refused for the header itself
// and names no voxel, whereas 2 x 20000 + 100 = 40100 is found during conversion and names the
// value, its place and the scaling.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusesAScaling,
    ::testing::Values(
        RefusedScaling{"intercept_not_a_number", 0.5, kNaN, 1,
                       "@: scl_inter nan is not a finite number, so its values have no physical meaning; "
                       "--no-scaling runs the plug-in on the stored values"},
        RefusedScaling{"beyond_int16", 2, 100, 20000,
                       "@: int16 value 20000 at (x 0, y 0, z 0, t 0) scales to 40100, outside the int16 range "
                       "-32768..32767 (scl_slope 2, scl_inter 100); the plug-in takes whole numbers in the int16 range "
                       "(--no-scaling runs the plug-in on the stored values)"}),
    [](const ::testing::TestParamInfo<RefusedScaling>& info) { return std::string(info.param.name); });

// pixdim[4] in the header's time unit; anything but a finite time above 0 gives the default 2 s.
struct RepetitionCase {
    const char* name;
    double pixdim4;
    // These are the codes that the header's unit byte uses for time; with 0 the number is taken as
    // seconds.
    unsigned char timeUnit;  // 8 s, 16 ms, 24 us, 0 none
    float seconds;
};

class TakesTheRepetitionTime : public ::testing::TestWithParam<RepetitionCase> {};

TEST_P(TakesTheRepetitionTime, InSecondsOrTheDefault) {
    const RepetitionCase& c = GetParam();
    NiftiFixture f = smallFixture(4, 16);
    f.pixdim[4] = c.pixdim4;
    // The unit byte holds the space unit in its low three bits, where 2 is millimetres, and the
    // time unit in the bits above. Seconds thus give 2 | 8 = 10, and the loader has to separate
    // the two to find the time unit.
    f.xyztUnits = static_cast<unsigned char>(2 | c.timeUnit);
    f.setValues(positionValues<std::int16_t>(0));
    const std::string path = pathFor(std::string("tr_") + c.name + ".nii");
    writeFileBytes(path, f.bytes());
    VtcVolume v;
    // No row expects 77, so a load that left the old time in place would fail, also where the
    // default is due.
    v.repetitionTime = 77.0f;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    // Compares the bits, with no tolerance: 1500 ms must become exactly the float 1.5, and the
    // default exactly 2.
    EXPECT_EQ(bitsOf(v.repetitionTime), bitsOf(c.seconds));
}

// The last row is finite and above 0 in the header, but 1e-40 microseconds are 1e-46 seconds, less
// than the smallest positive float (about 1.4e-45). As a float that time is 0, so the default
// applies here too.
INSTANTIATE_TEST_SUITE_P(
    Times, TakesTheRepetitionTime,
    ::testing::Values(RepetitionCase{"seconds", 2.5, 8, 2.5f}, RepetitionCase{"no_unit", 0.8, 0, 0.8f},
                      RepetitionCase{"milliseconds", 1500, 16, 1.5f}, RepetitionCase{"microseconds", 2500000, 24, 2.5f},
                      RepetitionCase{"zero", 0, 8, 2.0f}, RepetitionCase{"zero_milliseconds", 0, 16, 2.0f},
                      RepetitionCase{"not_a_number", kNaN, 8, 2.0f}, RepetitionCase{"negative", -1.5, 8, 2.0f},
                      RepetitionCase{"infinite", std::numeric_limits<double>::infinity(), 8, 2.0f},
                      RepetitionCase{"below_a_microsecond_in_us", 1e-40, 24, 2.0f}),
    [](const ::testing::TestParamInfo<RepetitionCase>& info) { return std::string(info.param.name); });

// Loads with rounding of real values switched on and the other options at their defaults, and
// hands back the report for its count of changed values.
bool loadRounding(const std::string& path, VtcVolume& v, VtcLoadReport& report, std::string& error) {
    VtcLoadOptions options;
    options.round = true;
    return loadNiftiVtc(path, v, error, nullptr, options, &report);
}

// With rounding on, real values go to the nearest whole number, halves to the even one.
TEST(VtcLoader, RoundsRealValuesAndCountsTheChangedOnes) {
    // The pairs cover halves on both sides of zero and both ends of the range. 32767.25 and
    // -32768.5 lie outside int16 as stored but round to 32767 and -32768, so they must be
    // accepted. The halves and quarters are exact in float32 as well, which lets one table serve
    // both real types.
    const std::vector<std::pair<double, std::int16_t>> table = {
        {0.5, 0},     {1.5, 2},     {2.5, 2},           {-0.5, 0},          {-1.5, -2},   {-2.5, -2},
        {3.25, 3},    {3.75, 4},    {-3.75, -4},        {7, 7},             {-0.0, 0},    {32766.5, 32766},
        {32767, 32767}, {32767.25, 32767}, {-32768.5, -32768}, {-32767.5, -32768}, {1e-30, 0}, {-1e-30, 0}};
    for (const bool wide : {false, true}) {
        NiftiFixture f = smallFixture(wide ? 64 : 16, wide ? 64 : 32);
        // The table fills the first 18 of the 48 places; the rest hold 100, which is whole and
        // adds nothing to the count.
        std::vector<double> values(48, 100.0);
        for (std::size_t i = 0; i < table.size(); ++i) values[i] = table[i].first;
        if (wide) {
            f.setValues(values);
        } else {
            f.setValues(std::vector<float>(values.begin(), values.end()));
        }
        const std::string path = pathFor(wide ? "round64.nii" : "round32.nii");
        writeFileBytes(path, f.bytes());
        VtcVolume v;
        VtcLoadReport report;
        std::string error;
        ASSERT_TRUE(loadRounding(path, v, report, error)) << error;
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Undoes positionCode for the table index: 17 gives x 2, y 1, z 0 and, from 17 / 12, t
            // 1, and 2 + 3 + 0 + 12 is 17 again.
            const int x = static_cast<int>(i % 3), y = static_cast<int>(i / 3 % 2), z = static_cast<int>(i / 6 % 2);
            EXPECT_EQ(v.values[vtcIndex(v, x, y, z, static_cast<int>(i / 12))], table[i].second)
                << table[i].first << (wide ? " float64" : " float32");
        }
        // Changed: all but 7, -0, 32767 and the 30 values of 100.
        EXPECT_EQ(report.roundedValues, 15u) << (wide ? "float64" : "float32");
    }
}

TEST(VtcLoader, RoundingLeavesIntegerDataAndWholeRealsAsTheyAre) {
    NiftiFixture f = smallFixture(8, 32);
    // The offset makes the values run from -9 to 38, so negative integers are covered as well.
    f.setValues(positionValues<std::int32_t>(-9));
    const std::string path = pathFor("round_int32.nii");
    writeFileBytes(path, f.bytes());
    VtcVolume v;
    VtcLoadReport report;
    std::string error;
    ASSERT_TRUE(loadRounding(path, v, report, error)) << error;
    // 1 + 3 + 0 + 24 = 28, less 9, gives 19: the stored integer arrives as it was with the
    // rounding option on.
    EXPECT_EQ(v.values[vtcIndex(v, 1, 1, 0, 2)], positionCode(1, 1, 0, 2) - 9);
    EXPECT_EQ(report.roundedValues, 0u);
}

// A value that stays outside int16, or is no number at all, even with rounding on, and the text
// that must follow the path.
struct RoundingRefusal {
    const char* name;
    float value;
    const char* message;  // after the path
};

class RefusesWhatRoundingCannotHold : public ::testing::TestWithParam<RoundingRefusal> {};

TEST_P(RefusesWhatRoundingCannotHold, WithOneLine) {
    const RoundingRefusal& c = GetParam();
    NiftiFixture f = smallFixture(16, 32);
    // 0.25 rounds to 0 without a fault, so the one value set below is the sole reason for the
    // refusal.
    std::vector<float> values(48, 0.25f);
    // In file order 13 is 1 + 12, as each volume holds 12 voxels, hence volume 1 and x 1 in the
    // expected text.
    values[13] = c.value;  // x 1, y 0, z 0, t 1
    f.setValues(values);
    const std::string path = pathFor(std::string("round_refused_") + c.name + ".nii");
    writeFileBytes(path, f.bytes());
    VtcVolume v;
    VtcLoadReport report;
    std::string error;
    EXPECT_FALSE(loadRounding(path, v, report, error));
    EXPECT_EQ(error, path + c.message);
    // A refused load must leave no values behind that a caller could take for a volume, even
    // though the values before the fault could be converted.
    EXPECT_TRUE(v.values.empty());
}

// The wording depends on how the value fails. 32767.5 and -32768.75 are fractions, so the text
// says what they round to; 1e9 and infinity are plainly outside, with no rounded number given; NaN
// has no place in any range and is called not a number.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusesWhatRoundingCannotHold,
    ::testing::Values(
        RoundingRefusal{"half_above_the_top", 32767.5f,
                        ": float32 value 32767.5 at (x 1, y 0, z 0, t 1) rounds to 32768, outside the int16 range "
                        "-32768..32767; the plug-in takes whole numbers in the int16 range"},
        RoundingRefusal{"below_the_bottom", -32768.75f,
                        ": float32 value -32768.75 at (x 1, y 0, z 0, t 1) rounds to -32769, outside the int16 range "
                        "-32768..32767; the plug-in takes whole numbers in the int16 range"},
        RoundingRefusal{"far_out", 1e9f,
                        ": float32 value 1e+09 at (x 1, y 0, z 0, t 1) is outside the int16 range -32768..32767; the plug-in "
                        "takes whole numbers in the int16 range"},
        RoundingRefusal{"infinite", std::numeric_limits<float>::infinity(),
                        ": float32 value inf at (x 1, y 0, z 0, t 1) is outside the int16 range -32768..32767; the plug-in "
                        "takes whole numbers in the int16 range"},
        RoundingRefusal{"not_a_number", std::numeric_limits<float>::quiet_NaN(),
                        ": float32 value nan at (x 1, y 0, z 0, t 1) is not a number; the plug-in takes whole numbers in the "
                        "int16 range"}),
    [](const ::testing::TestParamInfo<RoundingRefusal>& info) { return std::string(info.param.name); });

// A low offset is corrected rather than refused: the load succeeds, and the correction is told in
// a notice instead of in the error.
TEST(VtcLoader, ReadsAnOffsetBeforeTheHeadersEndAsTheMinimumAndSaysSo) {
    NiftiFixture f = smallFixture(4, 16);
    f.voxOffset = 348;  // the values are at 352, where the format puts them
    // Adding 5 makes the first value 5 rather than 0. Read from byte 348, the four bytes before
    // the data would count as two int16 values and shift everything by two places.
    f.setValues(positionValues<std::int16_t>(5));
    const std::string path = pathFor("low_offset.nii");
    writeFileBytes(path, f.bytes());
    VtcVolume v;
    VtcLoadReport report;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error, nullptr, VtcLoadOptions(), &report)) << error;
    EXPECT_EQ(v.values[vtcIndex(v, 0, 0, 0, 0)], 5);
    // The last value of the file, 47 + 5 = 52; together with the first it shows that the data were
    // taken from the right byte through to their end.
    EXPECT_EQ(v.values[vtcIndex(v, 2, 1, 1, 3)], positionCode(2, 1, 1, 3) + 5);
    // Stops here if the count is wrong, because the next check reads the first element.
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_EQ(report.notices[0], path + ": vox_offset 348 is not a valid data offset for a single file (352 at the "
                                        "least); the values are read from byte 352");
}

}  // namespace
