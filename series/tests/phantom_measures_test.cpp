// The phantom slice's measures, each against the test's own computation from its definition.
#include "series/phantom_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "series/tests/least_squares_oracle.h"

namespace {

// A synthetic disc with noise and drift is measured by measurePhantom, and each result is
// recomputed here from its definition with the tests' own fit. The voxel maps come first, then the
// centre found from the signal map, then the ROI figures around that centre, so a later
// expectation builds on values already checked. Refusals and the rounding of the centre have tests
// of their own. The constant is the tolerance relative to the expected value.
constexpr double kRelative = 1e-9;

// A disc of signal 1000 in a 16 x 14 image (nothing outside), noise and a drift, `volumes` of them.
PhantomSlice discSlice(int volumes, double cx, double cy) {
    PhantomSlice slice;
    slice.nx = 16, slice.ny = 14, slice.volumes = volumes, slice.repetitionTime = 1.5;
    for (int t = 0; t < volumes; ++t) {
        // Each volume has its own seed, so a voxel's noise changes over time as well as between
        // neighbours.
        const std::vector<double> noise = noiseSeries(slice.nx * slice.ny, unsigned(t + 7));
        for (int y = 0; y < slice.ny; ++y)
            for (int x = 0; x < slice.nx; ++x) {
                const bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 25.0;
                // Values are appended with x fastest, then y, then the volume, the order that `at`
                // indexes. Outside the disc they are exactly 0, which the test later uses to tell
                // the two regions apart.
                slice.values.push_back(inside ? 1000.0 + 0.5 * t + 10.0 * noise[std::size_t(y * slice.nx + x)] : 0.0);
            }
    }
    return slice;
}

double at(const PhantomSlice& s, int t, int x, int y) {
    return s.values[std::size_t(t * s.nx * s.ny + y * s.nx + x)];
}

// NaN where the definition gives NaN (0 / 0 outside the phantom, in a clipped ROI).
void expectNear(double actual, double expected, const char* what) {
    // A comparison with NaN is false, so EXPECT_NEAR would fail even when both values are NaN.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    // The tolerance shrinks with the expected value: where 0 is expected, as for the static noise
    // outside the disc, only exactly 0 passes.
    EXPECT_NEAR(actual, expected, kRelative * std::fabs(expected)) << what;
}

struct SliceCase {
    int volumes;
    double cx, cy;  // the disc's centre
    int roi;
};

class ThePhantomMeasures : public ::testing::TestWithParam<SliceCase> {};

TEST_P(ThePhantomMeasures, FollowTheirDefinitions) {
    const SliceCase k = GetParam();
    const PhantomSlice s = discSlice(k.volumes, k.cx, k.cy);
    PhantomMeasures m;
    std::string error;
    ASSERT_TRUE(measurePhantom(s, k.roi, m, error)) << error;
    const int plane = s.nx * s.ny;
    // Signal, noise and the static spatial noise of every voxel.
    const int paired = k.volumes - k.volumes % 2;
    for (int i = 0; i < plane; ++i) {
        std::vector<double> y;
        long double sum = 0.0L, odd = 0.0L, even = 0.0L;
        for (int t = 0; t < k.volumes; ++t) {
            y.push_back(s.values[std::size_t(t * plane + i)]);
            sum += y.back();
            // Volumes count from 1 in these names, so t = 0 goes into `odd`. With 41 volumes
            // `paired` is 40 and the last one, t = 40, is left out, which keeps both sums at 20
            // volumes.
            if (t < paired) (t % 2 == 0 ? odd : even) += y.back();
        }
        expectNear(m.signal[std::size_t(i)], double(sum / k.volumes), "signal");
        expectNear(m.staticNoise[std::size_t(i)], double(odd - even), "static noise");
        // A voxel outside the disc is 0 throughout, so its residuals vanish and its ratio has no
        // finite value; neither is compared there.
        if (y.front() != 0.0) {
            expectNear(m.noise[std::size_t(i)], residualSdOf(y, monomialFit(y, 2)), "noise");
            expectNear(m.sfnr[std::size_t(i)], m.signal[std::size_t(i)] / m.noise[std::size_t(i)], "sfnr");
        }
    }
    // The centre: the disc's voxels are the ones above 10 % of the maximum.
    long double w = 0.0L, sx = 0.0L, sy = 0.0L;
    const double peak = *std::max_element(m.signal.begin(), m.signal.end());
    for (int y = 0; y < s.ny; ++y)
        for (int x = 0; x < s.nx; ++x) {
            const double v = m.signal[std::size_t(y * s.nx + x)];
            // Each voxel counts with its signal as weight, so the centre is a centre of mass and
            // not the middle of the thresholded area.
            if (v > 0.1 * peak) w += v, sx += v * x, sy += v * y;
        }
    EXPECT_EQ(m.centreX, int(std::floor(double(sx / w) + 0.5)));
    EXPECT_EQ(m.centreY, int(std::floor(double(sy / w) + 0.5)));
    // ROI figures.
    const RoiBox b = roiBoxAround(m.centreX, m.centreY, k.roi, s.nx, s.ny);
    EXPECT_EQ(m.roi.x0, b.x0);
    EXPECT_EQ(m.roi.y1, b.y1);
    std::vector<double> series(std::size_t(k.volumes), 0.0), noise;
    long double signal = 0.0L, sfnr = 0.0L, mean = 0.0L;
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) {
            signal += m.signal[std::size_t(y * s.nx + x)];
            // One voxel without signal in the box makes this sum NaN, and expectNear then demands
            // NaN from the measurement too.
            sfnr += m.sfnr[std::size_t(y * s.nx + x)];
            noise.push_back(m.staticNoise[std::size_t(y * s.nx + x)]);
            // Each voxel adds its share of the mean, so the series is the ROI mean when the loops
            // end.
            for (int t = 0; t < k.volumes; ++t) series[std::size_t(t)] += at(s, t, x, y) / b.voxels();
        }
    expectNear(m.roiSignal, double(signal / b.voxels()), "ROI signal");
    expectNear(m.roiSfnr, double(sfnr / b.voxels()), "SFNR");
    // A constant "fit" equal to the mean turns residualSdOf into the plain sample standard
    // deviation over the voxels.
    const std::vector<double> noiseMean(noise.size(), [&] {
        long double total = 0.0L;
        for (double v : noise) total += v;
        return double(total / noise.size());
    }());
    const double variance = std::pow(residualSdOf(noise, noiseMean), 2);
    expectNear(m.staticNoiseVariance, variance, "static noise variance");
    expectNear(m.snr, m.roiSignal / std::sqrt(variance / k.volumes), "SNR");
    for (double v : series) mean += v;
    const double seriesMean = double(mean / k.volumes);
    const std::vector<double> fit = monomialFit(series, 2);
    expectNear(m.percentFluctuation, 100.0 * residualSdOf(series, fit) / seriesMean, "fluctuation");
    // Drift is the peak-to-peak range of the fitted curve, not of the noisy series, in percent of
    // the mean.
    expectNear(m.drift, 100.0 * (*std::max_element(fit.begin(), fit.end()) - *std::min_element(fit.begin(), fit.end())) /
                            seriesMean, "drift");
    ASSERT_EQ(m.spectrum.size(), std::size_t(k.volumes / 2 + 1));
    // The integer division picks the last bin: 40 volumes of 1.5 s span 60 s, so it is 20 / 60 Hz;
    // 41 volumes give 20 / 61.5 Hz.
    EXPECT_DOUBLE_EQ(m.frequencies.back(), (k.volumes / 2) / (k.volumes * 1.5));
    EXPECT_NEAR(m.spectrum[0], 0.0, 1e-9);  // the residuals have no mean
    ASSERT_EQ(m.weisskoffCv.size(), std::size_t(k.roi));
    // The widest Weisskoff ROI is the measured ROI itself, so its CV has to equal the fluctuation
    // taken as a fraction.
    expectNear(m.weisskoffCv.back(), m.percentFluctuation / 100.0, "CV(N)");
    expectNear(m.rdc, m.weisskoffCv.front() / m.weisskoffCv.back(), "RDC");
    // Ideally the fluctuation falls in proportion to the width, so CV(N) would be CV(1) / N.
    expectNear(m.idealCv.back(), m.weisskoffCv.front() / k.roi, "ideal CV(N)");
}

INSTANTIATE_TEST_SUITE_P(Slices, ThePhantomMeasures,
                         ::testing::Values(SliceCase{40, 7.3, 6.6, 5}, SliceCase{41, 7.0, 6.0, 4},  // an odd count
                                           SliceCase{30, 3.0, 4.0, 9},                             // clipped
                                           SliceCase{4, 8.0, 7.0, 3}));

TEST(ThePhantomMeasuresRefuse, TooFewVolumesAndAnEmptySlice) {
    PhantomMeasures m;
    std::string error;
    // Three volumes are just under the limit; the case of 4 volumes above is accepted.
    EXPECT_FALSE(measurePhantom(discSlice(3, 7.0, 7.0), 5, m, error));
    EXPECT_EQ(error, "the measures need at least 4 volumes, and there are 3");
    PhantomSlice empty = discSlice(10, 7.0, 7.0);
    std::fill(empty.values.begin(), empty.values.end(), 0.0);
    EXPECT_FALSE(measurePhantom(empty, 5, m, error));
    EXPECT_EQ(error, "the central slice has no signal above 0");
}

TEST(ThePhantomCentre, IsRoundedHalvesUp) {
    // Two voxels of equal weight at x = 2 and 3: the centre of mass 2.5 rounds to 3; y 0.5 to 1.
    std::vector<double> signal(4 * 2, 0.0);
    signal[0 * 4 + 2] = 100.0;
    signal[1 * 4 + 3] = 100.0;
    // If this voxel counted, x would be 500 / 205, about 2.44, and round to 2, so the test would
    // notice.
    signal[1 * 4 + 0] = 5.0;  // below 10 % of the maximum: not counted
    int cx = -1, cy = -1;
    ASSERT_TRUE(phantomCentre(signal, 4, 2, cx, cy));
    EXPECT_EQ(cx, 3);
    EXPECT_EQ(cy, 1);
}

}  // namespace
