// Tests of what the terminal shows at the end of a run: the summary line of one input and the
// table of several, with their numbers the same in a locale with a decimal comma.
#include "command/terminal/run_report.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/comma_locale.h"

namespace {

// In the machine's German locale (the setup script provides it), whose decimal point is a comma.
class SummaryText : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the framework skip the test's body, so a machine without such
    // a locale reports a failure here. Without the assertion the tests would run with a decimal
    // point anyway and pass without having tried the comma.
    void SetUp() override { ASSERT_TRUE(useCommaLocale()) << "no locale with a decimal comma is installed"; }
    // The locale belongs to the whole process, so it is put back to "C", the one a program starts
    // in; otherwise later tests in the same program would format their numbers with a comma.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// The base for the tests below: each takes its own copy and changes only what its case is about.
// The figures carry more digits than the text shows, so the rounding is tested too: 82.94 is shown
// as 82.9 and 101.34 as 101.3.
InputResult completedRun() {
    InputResult r;
    r.label = "a.nii";
    r.status = InputStatus::completed;
    r.haveRecords = true;
    r.products.haveSummary = true;
    RunSummary& s = r.products.summary;
    s.dims[0] = 64, s.dims[1] = 64, s.dims[2] = 30, s.dims[3] = 150;
    // Equals tsnrVoxels plus tsnrLeftOut: 101828 + 3657 = 105485.
    s.brightVoxels = 105485;
    s.haveTsnrMap = true;
    s.haveTsnr = true;
    s.medianTsnr = 82.94;
    s.tsnrVoxels = 101828;
    s.tsnrLeftOut = 3657;
    s.haveTsnrDetrended = true;
    s.medianTsnrDetrended = 101.34;
    s.detrendOrder = 2;
    s.haveCounts = true;
    s.volumesWithOutliers = 4;
    s.totalSpikes = 5;
    s.meanOutlierFraction = 0.0125;
    // 12.25 is exact in binary, so this is a true tie and the expected text is 12.2, not 12.3.
    s.meanDvars = 12.25;  // halfway: the even digit
    return r;
}

// getline drops each line feed and gives no empty line after a final one, but a text that begins
// with a line feed yields an empty first line. The table test relies on both when it counts lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

TEST_F(SummaryText, TheLineOfOneInputGivesItsFiguresWithADecimalPoint) {
    EXPECT_EQ(singleSummaryText(completedRun()),
              "Summary: median TSNR 82.9 over 101828 voxels with temporal mean above 100 (3657 left out: their TSNR is "
              "not a finite number); median detrended TSNR 101.3 (Legendre order 2 removed); 4 volumes with "
              "outliers, 5 spikes; mean outlier fraction 0.0125; mean DVARS "
              "12.2\n");
    // The figures stay filled in and only the flag is cleared: the flag alone must silence the
    // line.
    InputResult none = completedRun();
    none.products.haveSummary = false;
    EXPECT_EQ(singleSummaryText(none), "");
}

// Runs that find nothing to measure say so in a sentence.
TEST_F(SummaryText, AnEmptyRunSaysWhyItHasNoFigures) {
    struct Case {
        const char* what;
        // Goes into dims[3]. With every assessed voxel left out, it decides the reason given: 1
        // volume has no standard deviation, while 20 volumes mean constant series.
        std::int32_t volumes;
        std::int64_t bright, leftOut;
        bool tsnrMap;
        double dvars;
        const char* line;
    };
    // NaN marks a mean that could not be formed. For one volume it turns the DVARS part into "no
    // DVARS"; where no voxel was assessed, both means are left out of the sentence.
    const double none = std::nan("");
    const Case cases[] = {
        {"one volume", 1, 960, 960, true, none,
         "Summary: none of the 960 voxels with temporal mean above 100 has a finite TSNR (one volume has no standard "
         "deviation); 0 volumes with outliers, 0 spikes; mean outlier fraction 0.0000; no DVARS (it needs two "
         "volumes)\n"},
        {"constant series", 20, 12, 12, true, 0.0,
         "Summary: none of the 12 voxels with temporal mean above 100 has a finite TSNR (their series are constant); "
         "0 volumes with outliers, 0 spikes; mean outlier fraction 0.0000; mean DVARS 0.0\n"},
        {"no assessed voxel", 20, 0, 0, true, none,
         "Summary: no voxel has a temporal mean above 100, so the plug-in assessed none; 0 volumes with outliers, 0 "
         "spikes\n"},
        {"no TSNR map", 20, 30, 0, false, 1.5,
         "Summary: 30 voxels with temporal mean above 100 and no TSNR map (CREATE_TSNR_MAP is off); 0 volumes with "
         "outliers, 0 spikes; mean outlier fraction 0.0000; mean DVARS 1.5\n"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so nothing set for one case reaches the next.
        InputResult r = completedRun();
        RunSummary& s = r.products.summary;
        s.dims[3] = c.volumes;
        s.brightVoxels = c.bright;
        s.haveTsnrMap = c.tsnrMap;
        // medianTsnr still holds 82.94 from completedRun, so a text that looked at the value and
        // not at this flag would show it and fail.
        s.haveTsnr = false;
        s.haveTsnrDetrended = false;
        s.tsnrVoxels = 0;
        s.tsnrLeftOut = c.leftOut;
        s.volumesWithOutliers = 0;
        s.totalSpikes = 0;
        // With no voxel above the threshold there is nothing to take a fraction of, hence NaN;
        // otherwise no outliers give a real zero, shown as 0.0000.
        s.meanOutlierFraction = c.bright > 0 ? 0.0 : none;
        s.meanDvars = c.dvars;
        EXPECT_EQ(singleSummaryText(r), c.line) << c.what;
    }
}

TEST_F(SummaryText, TheTableOfSeveralAlignsItsColumnsWithADecimalPoint) {
    // Only label, status and reason are set, as for an input that failed before it gave any
    // figures. Its row must show a dash in each figure's column and the reason after the status.
    InputResult failed;
    failed.label = "b.nii";
    failed.status = InputStatus::error;
    failed.reason = "b.nii is not 4-D";
    // The 5 is the number of volumes dropped at the start; it appears only in the title line.
    const std::vector<std::string> lines = linesOf(summaryTableText({completedRun(), failed}, 5));
    // An empty line, the title, the column heads, the dashes and one row for each of the two
    // inputs. Fatal, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Summary (median TSNR over the voxels with temporal mean above 100 whose TSNR is a finite "
                        "number, the others left out, and of the detrended TSNR alike; counts from each CSV file; mean outlier fraction and DVARS over "
                        "the volumes, after dropping the first 5 volumes)");
    // Widths 5, 12, 11, 9, 8, 21, 16, 8, 6, 10 and 23; the numbers' columns right-aligned.
    EXPECT_EQ(lines[2], "file   dimensions    median TSNR  detrended  left out  volumes with outliers  outlier fraction  censored  "
                        "spikes  mean DVARS  result");
    // Each run of dashes is as wide as its column's longest entry: 12 for "64x64x30x150", 23 for
    // "error: b.nii is not 4-D". Two spaces part the columns.
    EXPECT_EQ(lines[3], "-----  ------------  -----------  ---------  --------  ---------------------  ----------------  --------  "
                        "------  ----------  -----------------------");
    // Padding plus figure adds up to the column's width, such as 7 + 4 for 82.9 under the 11 of
    // "median TSNR". The last column gets no trailing spaces.
    EXPECT_EQ(lines[4], "a.nii  64x64x30x150  " + spaces(7) + "82.9  " + spaces(4) + "101.3  " + spaces(4) + "3657  " + spaces(20) + "4  " +
                            spaces(10) + "0.0125  " + spaces(7) + "-  " + spaces(5) + "5  " + spaces(6) + "12.2  completed");
    EXPECT_EQ(lines[5], "b.nii  -" + spaces(11) + "  " + spaces(10) + "-  " + spaces(8) + "-  " + spaces(7) + "-  " + spaces(20) + "-  " +
                            spaces(15) + "-  " + spaces(7) + "-  " + spaces(5) + "-  " + spaces(9) +
                            "-  error: b.nii is not 4-D");
}

struct SpikeLineCase {
    std::vector<SliceSpike> spikes;
    std::string expected;
};

class SliceSpikeLine : public ::testing::TestWithParam<SpikeLineCase> {};

TEST_P(SliceSpikeLine, NamesEachFlaggedSliceVolumeAsVolumeAndSlice) {
    // completedRun has totalSpikes at 5, yet the case with an empty list expects "none": the line
    // counts the entries of sliceSpikes and not the totals of the summary.
    InputResult r = completedRun();
    r.products.slicesFile = "a_slices.tsv";
    r.products.sliceSpikes = GetParam().spikes;
    EXPECT_EQ(sliceSpikesLine(r), GetParam().expected);
}

// Volumes 1 to 23, each with slice 0. That is three more than the twenty the line spells out, so
// it must end in "and 3 more".
std::vector<SliceSpike> manySpikes() {
    std::vector<SliceSpike> spikes;
    for (int i = 0; i < 23; ++i) spikes.push_back({i + 1, 0});
    return spikes;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SliceSpikeLine,
    ::testing::Values(
        SpikeLineCase{{}, "Slice spikes: none (a_slices.tsv)\n"},
        SpikeLineCase{{{121, 0}}, "Slice spikes: 1 slice-volume far above their slice's usual outlier fraction, as "
                                  "(volume, slice from 0): (121, 0) (a_slices.tsv)\n"},
        SpikeLineCase{manySpikes(),
                      "Slice spikes: 23 slice-volumes far above their slice's usual outlier fraction, as (volume, "
                      "slice from 0): (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0), "
                      "(11, 0), (12, 0), (13, 0), (14, 0), (15, 0), (16, 0), (17, 0), (18, 0), (19, 0), (20, 0) and 3 "
                      "more (a_slices.tsv)\n"}));

// Without a table there is no line at all, unlike a table without flags, which says "none".
TEST(SliceSpikeLineWithoutTable, IsEmpty) { EXPECT_EQ(sliceSpikesLine(InputResult()), ""); }

}  // namespace
