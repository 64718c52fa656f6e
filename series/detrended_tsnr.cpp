// The detrended TSNR map, shared out among workers by runs of voxels, eight voxels at a time.
#include "series/detrended_tsnr.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/no_throw_vector.h"
#include "series/polynomial_trend.h"

namespace {

constexpr std::int64_t kVoxelsPerTask = 1024;
// Voxels fitted side by side: each is a lane of its own that takes exactly the steps the one-voxel
// rules take, in their order, so the values are the same bit for bit; side by side the chains of
// additions overlap instead of waiting on each other, and the compiler can pack the lanes.
constexpr int kLanes = 8;
// The lanes as one vector of the compiler's, which packs them into the registers the target has
// (two doubles each with SSE2, the baseline of both builds); each element takes the steps the
// one-voxel rules take, and packed arithmetic rounds each element as scalar arithmetic does.
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));

struct Share {
    const std::int16_t* values;
    std::int64_t voxels;
    int volumes;
    const std::uint8_t* assessed;
    const PolynomialTrend* trend;
    std::vector<std::vector<Lanes>>* scratch;  // per worker: the lanes' series and residuals
    float* map;
    std::atomic<std::int64_t> next{0};
};

// The map's value for `count` (1 .. kLanes) voxels; `series` and `residuals` hold the lanes' values
// of each volume. What the one-voxel rules do: the mean in double, then the residuals' sample sd
// after the centred projection onto the trend's higher polynomials (series/polynomial_trend.cpp).
void fitLanes(const PolynomialTrend& trend, const std::int16_t* values, const std::int64_t* voxels, int count,
              Lanes* series, Lanes* residuals, float* map) {
    const std::size_t nt = std::size_t(trend.count);
    for (int l = 0; l < kLanes; ++l) {
        // Lanes beyond `count` repeat the first voxel; their results are not kept.
        const std::int16_t* raw = values + std::size_t(voxels[l < count ? l : 0]) * nt;
        for (std::size_t t = 0; t < nt; ++t) series[t][l] = raw[t];
    }
    Lanes mean = {};
    for (std::size_t t = 0; t < nt; ++t) mean += series[t];
    mean /= double(nt);
    for (std::size_t t = 0; t < nt; ++t) residuals[t] = series[t] - mean;
    for (int k = 1; k <= trend.order; ++k) {
        const double* q = trend.basis.data() + std::size_t(k) * nt;
        Lanes c = {};
        for (std::size_t t = 0; t < nt; ++t) c += q[t] * residuals[t];
        for (std::size_t t = 0; t < nt; ++t) residuals[t] -= c * q[t];
    }
    Lanes squares = {};
    for (std::size_t t = 0; t < nt; ++t) squares += residuals[t] * residuals[t];
    for (int l = 0; l < count; ++l) map[voxels[l]] = float(mean[l] / std::sqrt(squares[l] / double(trend.count - 1)));
}

void detrendVoxels(void* context, int worker) {
    Share& s = *static_cast<Share*>(context);
    const std::size_t nt = std::size_t(s.volumes);
    Lanes* series = (*s.scratch)[std::size_t(worker)].data();
    Lanes* residuals = series + nt;
    std::int64_t lanes[kLanes];
    for (;;) {
        const std::int64_t first = s.next.fetch_add(kVoxelsPerTask);
        if (first >= s.voxels) return;
        const std::int64_t end = std::min(s.voxels, first + kVoxelsPerTask);
        int count = 0;
        for (std::int64_t v = first; v < end; ++v) {
            if (s.assessed[v] == 0) {
                s.map[v] = 0.0f;
                continue;
            }
            lanes[count++] = v;
            if (count == kLanes) {
                fitLanes(*s.trend, s.values, lanes, count, series, residuals, s.map);
                count = 0;
            }
        }
        if (count > 0) fitLanes(*s.trend, s.values, lanes, count, series, residuals, s.map);
    }
}

}  // namespace

bool detrendedTsnr(const std::int16_t* values, std::int64_t voxels, int volumes, const std::uint8_t* assessed,
                   int order, WorkerSet& workers, std::vector<float>& map) {
    map.clear();
    if (voxels < 0 || volumes < 1 || order < 0 || order > kMaxTrendOrder) return false;
    PolynomialTrend trend;
    if (!makePolynomialTrend(volumes, order, trend) || !resizeNoThrow(map, std::size_t(voxels))) return false;
    std::vector<std::vector<Lanes>> scratch;
    if (!resizeNoThrow(scratch, std::size_t(workerSetSize(workers)))) return false;
    for (std::vector<Lanes>& one : scratch)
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
