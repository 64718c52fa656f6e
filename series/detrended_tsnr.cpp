// The detrended TSNR map, shared out among workers by runs of voxels, eight voxels at a time.
#include "series/detrended_tsnr.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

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
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double)), aligned(alignof(double))));

struct Share {
    const std::int16_t* values;
    std::int64_t voxels;
    int volumes;
    const std::uint8_t* assessed;
    const PolynomialTrend* trend;
    std::vector<std::vector<double>>* scratch;  // per worker: the lanes' series and residuals
    float* map;
    std::atomic<std::int64_t> next{0};
};

// The map's value for `count` (1 .. kLanes) voxels; `series` and `residuals` hold kLanes values per
// volume, lane after lane. What the one-voxel rules do: the mean in double, then the residuals'
// sample sd after the centred projection onto the trend's higher polynomials
// (series/polynomial_trend.cpp). Lanes are copied in and out of the scratch rows, which keeps the
// scratch plain doubles (no over-aligned storage, which the 32-bit build cannot rely on).
void fitLanes(const PolynomialTrend& trend, const std::int16_t* values, const std::int64_t* voxels, int count,
              double* series, double* residuals, float* map) {
    const std::size_t nt = std::size_t(trend.count);
    constexpr std::size_t kRow = sizeof(Lanes);
    for (int l = 0; l < kLanes; ++l) {
        // Lanes beyond `count` repeat the first voxel; their results are not kept.
        const std::int16_t* raw = values + std::size_t(voxels[l < count ? l : 0]) * nt;
        for (std::size_t t = 0; t < nt; ++t) series[t * kLanes + std::size_t(l)] = raw[t];
    }
    Lanes x, r, mean = {};
    for (std::size_t t = 0; t < nt; ++t) {
        std::memcpy(&x, series + t * kLanes, kRow);
        mean += x;
    }
    mean /= double(nt);
    for (std::size_t t = 0; t < nt; ++t) {
        std::memcpy(&x, series + t * kLanes, kRow);
        r = x - mean;
        std::memcpy(residuals + t * kLanes, &r, kRow);
    }
    for (int k = 1; k <= trend.order; ++k) {
        const double* q = trend.basis.data() + std::size_t(k) * nt;
        Lanes c = {};
        for (std::size_t t = 0; t < nt; ++t) {
            std::memcpy(&r, residuals + t * kLanes, kRow);
            c += q[t] * r;
        }
        for (std::size_t t = 0; t < nt; ++t) {
            std::memcpy(&r, residuals + t * kLanes, kRow);
            r -= c * q[t];
            std::memcpy(residuals + t * kLanes, &r, kRow);
        }
    }
    Lanes squares = {};
    for (std::size_t t = 0; t < nt; ++t) {
        std::memcpy(&r, residuals + t * kLanes, kRow);
        squares += r * r;
    }
    for (int l = 0; l < count; ++l) map[voxels[l]] = float(mean[l] / std::sqrt(squares[l] / double(trend.count - 1)));
}

void detrendVoxels(void* context, int worker) {
    Share& s = *static_cast<Share*>(context);
    const std::size_t nt = std::size_t(s.volumes);
    double* series = (*s.scratch)[std::size_t(worker)].data();
    double* residuals = series + nt * kLanes;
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
    std::vector<std::vector<double>> scratch;
    if (!resizeNoThrow(scratch, std::size_t(workerSetSize(workers)))) return false;
    for (std::vector<double>& one : scratch)
        if (!resizeNoThrow(one, 2 * std::size_t(kLanes) * std::size_t(volumes))) return false;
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
