// ROI boxes around a centre, clipped to the image, and the Weisskoff curve over them.
#include "series/weisskoff.h"

#include <gtest/gtest.h>

#include <cmath>

#include "series/tests/least_squares_oracle.h"

namespace {

// The box tests compare roiBoxAround with corners worked out by hand for odd, even and clipped
// widths. The curve test then relies on those boxes: it averages each one over a synthetic slice,
// detrends the averages with the tests' own fit and compares the resulting CV with weisskoffCurve.
// The radius of decorrelation is taken from the same curve at the end.
struct BoxCase {
    int cx, cy, width, nx, ny;
    RoiBox expected;
};

class TheRoiBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(TheRoiBox, ReachesOneVoxelFurtherDownForAnEvenWidthAndStaysInTheImage) {
    const BoxCase k = GetParam();
    const RoiBox box = roiBoxAround(k.cx, k.cy, k.width, k.nx, k.ny);
    EXPECT_EQ(box.x0, k.expected.x0);
    EXPECT_EQ(box.x1, k.expected.x1);
    EXPECT_EQ(box.y0, k.expected.y0);
    EXPECT_EQ(box.y1, k.expected.y1);
}

// The expected numbers are x0, x1, y0, y1, both ends included. Width 4 at 10 reaches 2 down and 1
// up, giving 8 to 11. Width 5 at (1, 18) would span -1 to 3 and 16 to 20, and is cut to 0 to 3 and
// 16 to 19.
INSTANTIATE_TEST_SUITE_P(
    Widths, TheRoiBox,
    ::testing::Values(BoxCase{10, 10, 1, 20, 20, {10, 10, 10, 10}},
                      BoxCase{10, 10, 2, 20, 20, {9, 10, 9, 10}},    // even: one more below
                      BoxCase{10, 10, 3, 20, 20, {9, 11, 9, 11}},
                      BoxCase{10, 10, 4, 20, 20, {8, 11, 8, 11}},
                      BoxCase{10, 10, 21, 20, 20, {0, 19, 0, 19}},   // clipped on both sides
                      BoxCase{1, 18, 5, 20, 20, {0, 3, 16, 19}},     // clipped at one corner
                      BoxCase{10, 5, 4, 20, 8, {8, 11, 3, 6}}));

// An 8 x 6 slice of 40 volumes: noise over a base that differs between voxels, with a drift.
PhantomSlice someSlice() {
    PhantomSlice slice;
    slice.nx = 8, slice.ny = 6, slice.volumes = 40, slice.repetitionTime = 2.0;
    for (int t = 0; t < slice.volumes; ++t) {
        const std::vector<double> noise = noiseSeries(slice.nx * slice.ny, unsigned(t + 100));
        // The base rises by 10 per voxel, so a box shifted by one voxel generally has another mean
        // and shows up in the CV.
        for (int i = 0; i < slice.nx * slice.ny; ++i)
            slice.values.push_back(1000.0 + 10.0 * i + 0.2 * t + 8.0 * noise[std::size_t(i)]);
    }
    return slice;
}

TEST(TheWeisskoffCurve, IsEachWidthsResidualSdOverItsMean) {
    const PhantomSlice slice = someSlice();
    PolynomialTrend trend;
    ASSERT_TRUE(makePolynomialTrend(slice.volumes, 2, trend));
    std::vector<double> cv;
    // Width 7 around (4, 3) would need rows 0 to 6, but the slice ends at row 5, so the widest box
    // is clipped to 7 x 6 voxels.
    const int cx = 4, cy = 3, widths = 7;
    ASSERT_TRUE(weisskoffCurve(slice, cx, cy, widths, trend, cv));
    ASSERT_EQ(cv.size(), std::size_t(widths));
    for (int w = 1; w <= widths; ++w) {
        const RoiBox b = roiBoxAround(cx, cy, w, slice.nx, slice.ny);
        std::vector<double> series;
        long double total = 0.0L;
        for (int t = 0; t < slice.volumes; ++t) {
            long double sum = 0.0L;
            // Counting the voxels visited gives the right divisor for the clipped box too, where
            // width * width would be too large.
            int voxels = 0;
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x, ++voxels)
                    sum += slice.values[std::size_t(t * slice.nx * slice.ny + y * slice.nx + x)];
            series.push_back(double(sum / voxels));
            total += series.back();
        }
        // The divisor is the mean of the raw series, since the residuals average to about 0.
        const double expected = residualSdOf(series, monomialFit(series, 2)) / double(total / slice.volumes);
        EXPECT_NEAR(cv[std::size_t(w - 1)], expected, 1e-9 * expected) << "width " << w;
    }
    EXPECT_DOUBLE_EQ(radiusOfDecorrelation(cv), cv.front() / cv.back());
    EXPECT_TRUE(std::isnan(radiusOfDecorrelation({})));
}

}  // namespace
