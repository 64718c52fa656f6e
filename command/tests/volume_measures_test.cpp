// Tests of the per-volume measures, the censoring and their files, against hand arithmetic.
#include "command/measures/volume_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Four assessed voxels over three volumes.
DataPass fourVoxels() {
    DataPass pass;
    pass.assessedVoxels = 4;
    // Sums over all four voxels, so the means are 400 / 4 = 100, 404 / 4 = 101 and 1000 / 4 = 250.
    pass.signalSums = {400, 404, 1000};
    // The first volume has none before it to differ from: its 0 is a placeholder, and the tests
    // expect NaN there, not 0.
    pass.differenceSquares = {0, 16, 1600};
    return pass;
}

VolumeCounts countsOf(std::vector<int> outliers, std::vector<int> spikes) {
    VolumeCounts counts;
    counts.outliers = std::move(outliers);
    counts.spikes = std::move(spikes);
    return counts;
}

TEST(VolumeMeasures, AreTheFractionsMeansAndDvarsOfTheAssessedVoxels) {
    const VolumeCounts counts = countsOf({0, 1, 2}, {0, 1, 0});
    VolumeMeasures m;
    ASSERT_TRUE(measureVolumes(fourVoxels(), 3, &counts, false, 0.0, m));
    // Exact comparison holds here because 1/4 and 2/4 have exact binary forms.
    EXPECT_EQ(m.outlierFraction[1], 0.25);
    EXPECT_EQ(m.outlierFraction[2], 0.5);
    EXPECT_EQ(m.meanSignal, (std::vector<double>{100.0, 101.0, 250.0}));
    EXPECT_TRUE(std::isnan(m.dvars[0]));
    EXPECT_EQ(m.dvars[1], 2.0);   // sqrt(16 / 4)
    EXPECT_EQ(m.dvars[2], 20.0);  // sqrt(1600 / 4)
    EXPECT_EQ(volumesTsvText(m),
              "volume\toutliers\tspikes\toutlier_fraction\tmean_signal\tdvars\n"
              "1\t0\t0\t0\t100\t\n"
              "2\t1\t1\t0.25\t101\t2\n"
              "3\t2\t0\t0.5\t250\t20\n");
    // (0 + 0.25 + 0.5) / 3.
    EXPECT_EQ(meanOutlierFraction(m), 0.25);
    // (2 + 20) / 2: the first volume's NaN counts neither in the sum nor in the divisor.
    EXPECT_EQ(meanDvars(m), 11.0);
}

// One threshold with the file text it must give, a line for each volume: 1 keeps the volume, 0
// censors it.
struct CensorCase {
    double above;
    const char* lines;
    int censored;
};

class Censoring : public ::testing::TestWithParam<CensorCase> {};

// Fractions 0, 0.25 and 0.5: only a fraction above the threshold censors its volume.
TEST_P(Censoring, CensorsTheVolumesWhoseFractionIsAboveTheThreshold) {
    const VolumeCounts counts = countsOf({0, 1, 2}, {0, 0, 0});
    VolumeMeasures m;
    ASSERT_TRUE(measureVolumes(fourVoxels(), 3, &counts, true, GetParam().above, m));
    EXPECT_EQ(censorText(m), GetParam().lines);
    EXPECT_EQ(m.censored, GetParam().censored);
}

// 0.25 and 0.5 equal a fraction exactly and must keep that volume; 0.2499 lies just below one and
// must censor it.
INSTANTIATE_TEST_SUITE_P(Thresholds, Censoring,
                         ::testing::Values(CensorCase{0.0, "1\n0\n0\n", 2}, CensorCase{0.25, "1\n1\n0\n", 1},
                                           CensorCase{0.2499, "1\n0\n0\n", 2}, CensorCase{0.5, "1\n1\n1\n", 0},
                                           CensorCase{1.0, "1\n1\n1\n", 0}));

TEST(VolumeMeasures, LeaveCellsEmptyWhereThereIsNoValue) {
    // Without the plug-in's counts: no counts and no fractions, the rest as before.
    VolumeMeasures m;
    ASSERT_TRUE(measureVolumes(fourVoxels(), 3, nullptr, false, 0.0, m));
    EXPECT_EQ(volumesTsvText(m),
              "volume\toutliers\tspikes\toutlier_fraction\tmean_signal\tdvars\n"
              "1\t\t\t\t100\t\n2\t\t\t\t101\t2\n3\t\t\t\t250\t20\n");
    EXPECT_TRUE(std::isnan(meanOutlierFraction(m)));
    // Without assessed voxels: nothing to divide by.
    DataPass none;
    // `m` still holds three volumes from the block above, so the two rows expected below also show
    // that measuring again replaces the old results.
    none.signalSums = {0, 0};
    none.differenceSquares = {0, 0};
    const VolumeCounts counts = countsOf({0, 0}, {0, 0});
    ASSERT_TRUE(measureVolumes(none, 2, &counts, true, 0.0, m));
    EXPECT_EQ(volumesTsvText(m),
              "volume\toutliers\tspikes\toutlier_fraction\tmean_signal\tdvars\n1\t0\t0\t\t\t\n2\t0\t0\t\t\t\n");
    // A NaN fraction is not above even a threshold of 0, so both volumes are kept although
    // censoring is on.
    EXPECT_EQ(censorText(m), "1\n1\n");
    EXPECT_TRUE(std::isnan(meanDvars(m)));
}

TEST(VolumeMeasures, AverageInVolumeOrderAndLeaveOutTheFirstVolumesDvars) {
    VolumeMeasures m;
    m.outlierFraction = {0.1, 0.2, 0.3};
    m.dvars = {std::nan(""), 0.7, 0.1, 0.2};
    // Summed in the same order as the volumes: floating-point addition depends on its order, and
    // EXPECT_EQ allows no difference in the last digit.
    double fractions = 0.0;
    for (double f : m.outlierFraction) fractions += f;
    EXPECT_EQ(meanOutlierFraction(m), fractions / 3.0);
    EXPECT_EQ(meanDvars(m), ((0.7 + 0.1) + 0.2) / 3.0);
    // With only the first volume there is nothing left to average, and the mean is NaN rather than
    // 0.
    m.dvars = {std::nan("")};
    EXPECT_TRUE(std::isnan(meanDvars(m)));
}

}  // namespace
