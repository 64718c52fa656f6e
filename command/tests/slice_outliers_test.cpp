// Tests of the outliers per slice and volume: the table's text and the flags of slice-volumes,
// each case's expectation worked out by hand from the median and MAD of its slice.
#include "command/measures/slice_outliers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// One slice of `assessed` voxels with these outlier counts over the volumes.
SliceOutliers oneSlice(std::int64_t assessed, const std::vector<std::int32_t>& counts) {
    SliceOutliers s;
    s.volumes = std::int32_t(counts.size());
    s.slices = 1;
    s.assessed = {assessed};
    s.outliers = counts;
    return s;
}

struct FlagCase {
    const char* label;
    std::int64_t assessed;
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> flaggedVolumes;  // numbered from 1
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.label; }

class SliceFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(SliceFlags, AreAboveTheMedianPlusFiveScaledMadsAndTheFloorWithThreeOutliers) {
    const FlagCase& c = GetParam();
    std::vector<std::int32_t> volumes;
    for (const SliceSpike& spike : flagSliceSpikes(oneSlice(c.assessed, c.counts))) {
        EXPECT_EQ(spike.slice, 0);
        volumes.push_back(spike.volume);
    }
    EXPECT_EQ(volumes, c.flaggedVolumes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliceFlags,
    ::testing::Values(
        // Median 0 and MAD 0: anything above 0.05 with three outliers.
        FlagCase{"QuietSliceOneSpike", 100, {0, 0, 10, 0, 0}, {3}},
        FlagCase{"TwoOutliersAreTooFew", 20, {0, 0, 2, 0, 0}, {}},               // 0.1, but 2 voxels
        FlagCase{"TheFloorIsStrict", 100, {0, 5, 0, 0, 0}, {}},                  // exactly 0.05
        FlagCase{"JustAboveTheFloor", 100, {0, 6, 0, 0, 0}, {2}},
        // Fractions .10 .12 .10 .12 .50: median .12, deviations .02 0 .02 0 .38, MAD .02, limit
        // .12 + 7.413 x .02 = .26826: only .50.
        FlagCase{"ABusySliceKeepsItsUsualLevel", 100, {10, 12, 10, 12, 50}, {5}},
        // Fractions .1 .2 .1 .2 .3 .1: median .15, deviations .05 .05 .05 .05 .15 .05, MAD .05,
        // limit .15 + .37065 = .52065: none.
        FlagCase{"EvenCountsTakeTheMiddleTwo", 100, {10, 20, 10, 20, 30, 10}, {}},
        FlagCase{"NoAssessedVoxelNoFlag", 0, {0, 0, 0, 0}, {}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.label; });

TEST(SliceFlagsOverSlices, ComeVolumeByVolumeThenSliceBySlice) {
    SliceOutliers s;
    s.volumes = 4, s.slices = 3;
    s.assessed = {50, 50, 50};
    s.outliers = {0, 0, 0,   // volume 1
                  0, 9, 8,   // volume 2: slices 1 and 2
                  7, 0, 0,   // volume 3: slice 0
                  0, 0, 0};
    const std::vector<SliceSpike> spikes = flagSliceSpikes(s);
    ASSERT_EQ(spikes.size(), 3u);
    EXPECT_EQ(spikes[0].volume, 2);
    EXPECT_EQ(spikes[0].slice, 1);
    EXPECT_EQ(spikes[1].volume, 2);
    EXPECT_EQ(spikes[1].slice, 2);
    EXPECT_EQ(spikes[2].volume, 3);
    EXPECT_EQ(spikes[2].slice, 0);
    EXPECT_EQ(sliceSpikesJson(spikes), "[[2,1],[2,2],[3,0]]");
    EXPECT_EQ(sliceSpikesText(spikes, 2), "(2, 1), (2, 2) and 1 more");
    EXPECT_EQ(sliceSpikesJson({}), "[]");
}

TEST(SlicesTable, HasARowPerVolumeAndSliceWithAnEmptyFractionWhereNothingIsAssessed) {
    SliceOutliers s;
    s.volumes = 2, s.slices = 2;
    s.assessed = {3, 0};
    s.outliers = {1, 0, 0, 0};
    EXPECT_EQ(slicesTsvText(s),
              "volume\tslice\tassessed\toutliers\toutlier_fraction\n"
              "1\t0\t3\t1\t0.3333333333333333\n"
              "1\t1\t0\t0\t\n"
              "2\t0\t3\t0\t0\n"
              "2\t1\t0\t0\t\n");
    EXPECT_EQ(sliceFraction(s, 0, 0), 1.0 / 3.0);
    EXPECT_TRUE(std::isnan(sliceFraction(s, 1, 1)));
}

}  // namespace
