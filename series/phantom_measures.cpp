// The stability measures of a phantom slice, each from its definition, in double precision.
#include "series/phantom_measures.h"

#include <algorithm>
#include <cmath>

#include "common/no_throw_vector.h"
#include "series/amplitude_spectrum.h"
#include "series/polynomial_trend.h"
#include "series/weisskoff.h"

namespace {

// Measures one slice over time in two passes: each voxel's series is reduced to images, then an
// ROI placed on the signal image is reduced to scalars, a mean series, its spectrum and the
// Weisskoff curves. measurePhantom drives the order, which is fixed: the centre comes from the
// signal image, the box from the centre, and the ROI figures from the box. One second-order trend,
// built for the slice's number of volumes, serves the voxel fits, the ROI fit and the Weisskoff
// curve. Results gather in a single PhantomMeasures that later steps read back.
constexpr int kTrendOrder = 2;
constexpr double kSignalFraction = 0.1;  // of the maximum: the voxels the centre is taken over

double meanOver(const std::vector<double>& image, int nx, const RoiBox& box) {
    double sum = 0.0;
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x) sum += image[std::size_t(y) * std::size_t(nx) + std::size_t(x)];
    return sum / box.voxels();
}

// Divides by the voxels less one, so a box of one voxel gives 0 / 0, a NaN.
double sampleVarianceOver(const std::vector<double>& image, int nx, const RoiBox& box) {
    const double mean = meanOver(image, nx, box);
    double sum = 0.0;
    for (int y = box.y0; y <= box.y1; ++y)
        for (int x = box.x0; x <= box.x1; ++x) {
            const double d = image[std::size_t(y) * std::size_t(nx) + std::size_t(x)] - mean;
            sum += d * d;
        }
    return sum / (box.voxels() - 1);
}

// Signal, noise, SFNR and static spatial noise images.
bool measureImages(const PhantomSlice& slice, const PolynomialTrend& trend, PhantomMeasures& m) {
    const std::size_t plane = std::size_t(slice.nx) * std::size_t(slice.ny);
    const std::size_t nt = std::size_t(slice.volumes);
    std::vector<double> series, residuals;
    if (!resizeNoThrow(m.signal, plane) || !resizeNoThrow(m.noise, plane) || !resizeNoThrow(m.sfnr, plane) ||
        !resizeNoThrow(m.staticNoise, plane) || !resizeNoThrow(series, nt) || !resizeNoThrow(residuals, nt))
        return false;
    // Rounds down to an even count, 5 volumes to 4, so as many odd as even volumes are summed and
    // a steady signal cancels in the difference.
    m.staticNoiseVolumes = slice.volumes - slice.volumes % 2;
    for (std::size_t i = 0; i < plane; ++i) {
        double sum = 0.0, odd = 0.0, even = 0.0;
        for (std::size_t t = 0; t < nt; ++t) {
            // A voxel's values lie a whole plane apart; the fit wants them side by side.
            series[t] = slice.values[t * plane + i];
            sum += series[t];
            // Volume t + 1 counted from 1: index 0 is the first odd one.
            if (t < std::size_t(m.staticNoiseVolumes)) (t % 2 == 0 ? odd : even) += series[t];
        }
        m.signal[i] = sum / double(nt);
        m.noise[i] = residualSd(trend, series.data(), residuals.data());
        // A voxel whose noise is exactly 0 gets an infinity here, or a NaN when its signal is 0
        // too.
        m.sfnr[i] = m.signal[i] / m.noise[i];
        m.staticNoise[i] = odd - even;
    }
    return true;
}

bool measureRoiSeries(const PhantomSlice& slice, const PolynomialTrend& trend, PhantomMeasures& m) {
    std::vector<double> residuals;
    if (!roiMeanSeries(slice, m.roi, m.roiSeries) || !resizeNoThrow(m.roiFit, m.roiSeries.size()) ||
        !resizeNoThrow(residuals, m.roiSeries.size()))
        return false;
    double sum = 0.0;
    for (double value : m.roiSeries) sum += value;
    m.roiSeriesMean = sum / double(m.roiSeries.size());
    fitTrend(trend, m.roiSeries.data(), m.roiFit.data());
    // Besides the sd, this leaves the detrended series in residuals, which the spectrum below is
    // taken from.
    m.residualSd = residualSd(trend, m.roiSeries.data(), residuals.data());
    m.percentFluctuation = 100.0 * m.residualSd / m.roiSeriesMean;
    const auto range = std::minmax_element(m.roiFit.begin(), m.roiFit.end());
    // A fit running from 990 to 1010 about a mean of 1000 gives a drift of 2 percent.
    m.drift = 100.0 * (*range.second - *range.first) / m.roiSeriesMean;
    m.frequencies = spectrumFrequencies(slice.volumes, slice.repetitionTime);
    return amplitudeSpectrum(residuals.data(), slice.volumes, m.spectrum);
}

}  // namespace

bool phantomCentre(const std::vector<double>& signal, int nx, int ny, int& cx, int& cy) {
    double peak = 0.0;
    for (double value : signal)
        if (value > peak) peak = value;
    // Written as a negation so that a NaN would also be refused; an all-zero image would otherwise
    // leave a weight of 0 to divide by.
    if (!(peak > 0.0)) return false;
    const double floor = kSignalFraction * peak;
    double weight = 0.0, sx = 0.0, sy = 0.0;
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            const double value = signal[std::size_t(y) * std::size_t(nx) + std::size_t(x)];
            if (!(value > floor)) continue;
            weight += value;
            sx += value * x;
            sy += value * y;
        }
    // Values of 10 at x = 2 and 30 at x = 4 both pass the floor of 3 and give 140 / 40 = 3.5,
    // rounded to 4.
    cx = int(std::floor(sx / weight + 0.5));
    cy = int(std::floor(sy / weight + 0.5));
    return true;
}

bool measurePhantom(const PhantomSlice& slice, int roiWidth, PhantomMeasures& m, std::string& error) {
    // Clears an earlier result, since idealCv is appended to below.
    m = PhantomMeasures();
    if (slice.volumes < kPhantomMinVolumes) {
        error = "the measures need at least " + std::to_string(kPhantomMinVolumes) + " volumes, and there are " +
                std::to_string(slice.volumes);
        return false;
    }
    // The exact size check is what keeps the unchecked indexing of slice.values in range.
    if (slice.nx < 1 || slice.ny < 1 || roiWidth < 1 ||
        slice.values.size() != std::size_t(slice.nx) * std::size_t(slice.ny) * std::size_t(slice.volumes)) {
        error = "the slice or the ROI width is empty";
        return false;
    }
    PolynomialTrend trend;
    // Set ahead of the steps that can run out of memory, so their false returns need no text of
    // their own; success clears it.
    error = "there is not enough memory for the measures";
    if (!makePolynomialTrend(slice.volumes, kTrendOrder, trend) || !measureImages(slice, trend, m)) return false;
    if (!phantomCentre(m.signal, slice.nx, slice.ny, m.centreX, m.centreY)) {
        error = "the central slice has no signal above 0";
        return false;
    }
    m.roiWidth = roiWidth;
    // Near an edge the box is clipped, so it can hold fewer than roiWidth x roiWidth voxels.
    m.roi = roiBoxAround(m.centreX, m.centreY, roiWidth, slice.nx, slice.ny);
    m.roiSignal = meanOver(m.signal, slice.nx, m.roi);
    m.roiSfnr = meanOver(m.sfnr, slice.nx, m.roi);
    m.staticNoiseVariance = sampleVarianceOver(m.staticNoise, slice.nx, m.roi);
    // With 200 volumes, a variance of 800 becomes 4 per volume, a noise of 2, so a signal of 1000
    // gives an SNR of 500.
    m.snr = m.roiSignal / std::sqrt(m.staticNoiseVariance / slice.volumes);
    if (!measureRoiSeries(slice, trend, m) ||
        !weisskoffCurve(slice, m.centreX, m.centreY, roiWidth, trend, m.weisskoffCv))
        return false;
    // The curve for independent voxels: a CV(1) of 2 gives 2, 1, 0.67 and so on.
    for (int n = 1; n <= roiWidth; ++n) m.idealCv.push_back(m.weisskoffCv.front() / n);
    m.rdc = radiusOfDecorrelation(m.weisskoffCv);
    error.clear();
    return true;
}
