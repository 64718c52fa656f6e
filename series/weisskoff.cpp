// The Weisskoff curve: one ROI-mean series per width, each detrended as the ROI's own series is.
#include "series/weisskoff.h"

#include <cmath>

#include "common/no_throw_vector.h"

// For each width the ROI-mean series is built, and its residual deviation after the shared trend
// is divided by its raw mean. The trend must have been made for the slice's number of volumes, as
// its basis is applied to every series.
bool weisskoffCurve(const PhantomSlice& slice, int cx, int cy, int maxWidth, const PolynomialTrend& trend,
                    std::vector<double>& cv) {
    std::vector<double> series, residuals;
    if (maxWidth < 1 || !resizeNoThrow(cv, std::size_t(maxWidth)) ||
        !resizeNoThrow(residuals, std::size_t(slice.volumes)))
        return false;
    for (int width = 1; width <= maxWidth; ++width) {
        if (!roiMeanSeries(slice, roiBoxAround(cx, cy, width, slice.nx, slice.ny), series)) return false;
        double mean = 0.0;
        for (double value : series) mean += value;
        mean /= double(series.size());
        // `residuals` is only scratch space, reused for each width.
        cv[std::size_t(width - 1)] = residualSd(trend, series.data(), residuals.data()) / mean;
    }
    return true;
}

// A curve falling from 0.01 to 0.002 gives 5.
double radiusOfDecorrelation(const std::vector<double>& cv) {
    return cv.empty() ? std::nan("") : cv.front() / cv.back();
}
