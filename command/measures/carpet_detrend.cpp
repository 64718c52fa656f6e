// Detrended carpet rows, each from its voxel's int16 series in double precision.
#include "command/measures/carpet_detrend.h"

#include <cmath>

#include "common/no_throw_vector.h"
#include "series/polynomial_trend.h"

namespace {

constexpr double kSpreadGuard = 0.01;

}  // namespace

bool detrendedCarpetRows(const VtcVolume& volume, const std::vector<std::int64_t>& rowVoxels, int order,
                         std::vector<float>& scores) {
    const std::size_t nt = std::size_t(volume.nt > 0 ? volume.nt : 0);
    scores.clear();
    if (!resizeNoThrow(scores, rowVoxels.size() * nt)) return false;
    if (nt == 0) return true;
    PolynomialTrend trend;
    std::vector<double> series, residuals;
    if (!makePolynomialTrend(volume.nt, order, trend) || !resizeNoThrow(series, nt) || !resizeNoThrow(residuals, nt))
        return false;
    for (std::size_t row = 0; row < rowVoxels.size(); ++row) {
        const std::int16_t* raw = volume.values.data() + std::size_t(rowVoxels[row]) * nt;
        for (std::size_t t = 0; t < nt; ++t) series[t] = raw[t];
        const double sd = residualSd(trend, series.data(), residuals.data());
        float* out = scores.data() + row * nt;
        for (std::size_t t = 0; t < nt; ++t) out[t] = sd > kSpreadGuard ? float(residuals[t] / sd) : 0.0f;
    }
    return true;
}
