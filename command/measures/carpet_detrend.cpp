// Detrended carpet rows, each from its voxel's int16 series in double precision.
#include "command/measures/carpet_detrend.h"

#include <cmath>

#include "common/no_throw_vector.h"
#include "series/polynomial_trend.h"

namespace {

constexpr double kSpreadGuard = 0.01;

// One job is read by all workers at once. They need no lock because each writes only to its own
// part of `buffers` and to the rows of its own run in `scores`.
struct DetrendJob {
    const VtcVolume* volume;
    const std::vector<std::int64_t>* rowVoxels;
    const PolynomialTrend* trend;
    std::vector<double>* buffers;  // two series of nt per worker
    std::vector<float>* scores;
    int workers;
};

// A worker's share of the rows: a run of them, each row independent of the others.
void detrendShare(void* context, int worker) {
    const DetrendJob& job = *static_cast<const DetrendJob*>(context);
    const std::size_t nt = std::size_t(job.volume->nt), rows = job.rowVoxels->size();
    double* series = job.buffers->data() + std::size_t(worker) * 2 * nt;
    double* residuals = series + nt;
    // A run ends where the next worker's begins, so the rows are covered without gap or overlap:
    // 10 rows among 3 workers split into 0 to 2, 3 to 5 and 6 to 9.
    const std::size_t first = rows * std::size_t(worker) / std::size_t(job.workers);
    const std::size_t end = rows * std::size_t(worker + 1) / std::size_t(job.workers);
    for (std::size_t row = first; row < end; ++row) {
        const std::int16_t* raw = job.volume->values.data() + std::size_t((*job.rowVoxels)[row]) * nt;
        for (std::size_t t = 0; t < nt; ++t) series[t] = raw[t];
        const double sd = residualSd(*job.trend, series, residuals);
        float* out = job.scores->data() + row * nt;
        // The test also keeps a constant series from being divided by an sd of 0. A spread of
        // exactly 0.01 still gives zeros.
        for (std::size_t t = 0; t < nt; ++t) out[t] = sd > kSpreadGuard ? float(residuals[t] / sd) : 0.0f;
    }
}

}  // namespace

bool detrendedCarpetRows(const VtcVolume& volume, const std::vector<std::int64_t>& rowVoxels, int order,
                         std::vector<float>& scores, WorkerSet* workers) {
    const std::size_t nt = std::size_t(volume.nt > 0 ? volume.nt : 0);
    scores.clear();
    if (!resizeNoThrow(scores, rowVoxels.size() * nt)) return false;
    if (nt == 0) return true;
    PolynomialTrend trend;
    std::vector<double> buffers;
    // The same count sizes the buffers and splits the rows, so it must match the workers that run.
    // Without a set, worker 0 of 1 takes every row.
    const int count = workers != nullptr ? workerSetSize(*workers) : 1;
    if (!makePolynomialTrend(volume.nt, order, trend) || !resizeNoThrow(buffers, std::size_t(count) * 2 * nt))
        return false;
    DetrendJob job{&volume, &rowVoxels, &trend, &buffers, &scores, count};
    if (workers != nullptr)
        runOnWorkerSet(*workers, &detrendShare, &job);
    else
        detrendShare(&job, 0);
    return true;
}
