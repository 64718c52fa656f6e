// The detrended TSNR map, shared out among workers by runs of voxels.
#include "series/detrended_tsnr.h"

#include <algorithm>
#include <atomic>

#include "common/no_throw_vector.h"
#include "series/polynomial_trend.h"

namespace {

constexpr std::int64_t kVoxelsPerTask = 1024;

struct Share {
    const std::int16_t* values;
    std::int64_t voxels;
    int volumes;
    const std::uint8_t* assessed;
    const PolynomialTrend* trend;
    std::vector<std::vector<double>>* scratch;  // two series per worker
    float* map;
    std::atomic<std::int64_t> next{0};
};

void detrendVoxels(void* context, int worker) {
    Share& s = *static_cast<Share*>(context);
    const std::size_t nt = std::size_t(s.volumes);
    double* series = (*s.scratch)[std::size_t(worker)].data();
    double* residuals = series + nt;
    for (;;) {
        const std::int64_t first = s.next.fetch_add(kVoxelsPerTask);
        if (first >= s.voxels) return;
        const std::int64_t end = std::min(s.voxels, first + kVoxelsPerTask);
        for (std::int64_t v = first; v < end; ++v) {
            if (s.assessed[v] == 0) {
                s.map[v] = 0.0f;
                continue;
            }
            const std::int16_t* raw = s.values + std::size_t(v) * nt;
            double mean = 0.0;
            for (std::size_t t = 0; t < nt; ++t) {
                series[t] = raw[t];
                mean += series[t];
            }
            mean /= double(nt);
            s.map[v] = float(mean / residualSd(*s.trend, series, residuals));
        }
    }
}

}  // namespace

bool detrendedTsnr(const std::int16_t* values, std::int64_t voxels, int volumes, const std::uint8_t* assessed,
                   int order, WorkerSet& workers, std::vector<float>& map) {
    map.clear();
    if (voxels < 0 || volumes < 1 || order < 0 || order > kMaxTrendOrder) return false;
    PolynomialTrend trend;
    if (!makePolynomialTrend(volumes, order, trend) || !resizeNoThrow(map, std::size_t(voxels))) return false;
    std::vector<std::vector<double>> scratch;
    if (!resizeNoThrow(scratch, std::size_t(workerSetSize(workers)))) return false;
    for (std::vector<double>& one : scratch)
        if (!resizeNoThrow(one, 2 * std::size_t(volumes))) return false;
    Share share;
    share.values = values;
    share.voxels = voxels;
    share.volumes = volumes;
    share.assessed = assessed;
    share.trend = &trend;
    share.scratch = &scratch;
    share.map = map.data();
    runOnWorkerSet(workers, detrendVoxels, &share);
    return true;
}
