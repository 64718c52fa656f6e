// One pass over a VTC's values, shared out among workers.
#include "command/measures/data_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/worker_threads.h"
#include "hostlib/host_model.h"
#include "common/no_throw_vector.h"
#include "stats/time_course_stats.h"

namespace {

// Every partial sum of a series whose values are at most this in magnitude, times its length, is
// a whole number a float holds exactly: the plug-in's float running sum is then the exact sum.
constexpr std::int64_t kExactFloatSum = std::int64_t(1) << 24;
// The per-volume sums of all workers together stay within this (unless one worker needs more).
constexpr std::size_t kSumsBudget = std::size_t(64) << 20;

struct Share {
    std::vector<std::int64_t> signalSums;
    std::vector<std::int64_t> differenceSquares;
    std::vector<float> series;  // the plug-in's float series, for sums a float does not hold exactly
    std::int64_t assessedVoxels = 0;
};

struct PassJob {
    const VtcVolume* volume;
    bool withSd;
    std::size_t voxels;
    std::size_t nt;
    int workers;
    DataPass* pass;
    std::vector<Share>* shares;
};

// The plug-in's own mean of the series (its float running sum), from the exact sum where that is the same.
float pluginMean(const std::int16_t* series, std::size_t nt, std::int64_t sum, std::int64_t largest,
                 std::vector<float>& scratch) {
    if (largest * std::int64_t(nt) <= kExactFloatSum) return float(double(sum) / double(nt));
    for (std::size_t t = 0; t < nt; ++t) scratch[t] = float(series[t]);
    return timeCourseMean(std::int32_t(nt), scratch.data());
}

void passVoxels(void* context, int worker) {
    const PassJob& job = *static_cast<const PassJob*>(context);
    if (worker >= job.workers) return;
    Share& share = (*job.shares)[std::size_t(worker)];
    DataPass& pass = *job.pass;
    const std::size_t nt = job.nt;
    const std::size_t first = job.voxels * std::size_t(worker) / std::size_t(job.workers);
    const std::size_t last = job.voxels * std::size_t(worker + 1) / std::size_t(job.workers);
    std::int64_t* signal = share.signalSums.data();
    std::int64_t* squares = share.differenceSquares.data();
    for (std::size_t v = first; v < last; ++v) {
        const std::int16_t* series = job.volume->values.data() + v * nt;
        std::int64_t sum = 0, largest = 0;
        for (std::size_t t = 0; t < nt; ++t) {
            sum += series[t];
            largest = std::max<std::int64_t>(largest, series[t] < 0 ? -std::int64_t(series[t]) : series[t]);
        }
        // The host's mean: its double sum of whole numbers is the exact sum.
        const double mean = double(sum) / double(nt);
        pass.mean[v] = float(mean);
        if (job.withSd) {
            double deviations = 0.0;
            for (std::size_t t = 0; t < nt; ++t) deviations += (series[t] - mean) * (series[t] - mean);
            pass.sd[v] = float(std::sqrt(deviations / (double(nt) - 1.0)));
        }
        const bool assessed = nt > 0 && isAssessedMean(pluginMean(series, nt, sum, largest, share.series));
        pass.assessed[v] = assessed ? 1 : 0;
        if (!assessed) continue;
        ++share.assessedVoxels;
        signal[0] += series[0];
        for (std::size_t t = 1; t < nt; ++t) {
            const std::int64_t step = std::int64_t(series[t]) - series[t - 1];
            signal[t] += series[t];
            squares[t] += step * step;
        }
    }
}

}  // namespace

bool passOverData(const VtcVolume& volume, bool withSd, WorkerSet& set, DataPass& pass) {
    pass = DataPass();
    const std::size_t voxels = std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz);
    const std::size_t nt = std::size_t(volume.nt);
    // The sums are exact only within what the host holds; nothing larger reaches here.
    if (voxels * nt != volume.values.size() || std::int64_t(volume.values.size()) > kHostMaxValues) return false;
    const std::size_t perWorker = nt * (2 * sizeof(std::int64_t) + sizeof(float));
    const std::size_t affordable = perWorker > 0 ? std::max<std::size_t>(1, kSumsBudget / perWorker) : kMaxWorkers;
    const int workers = int(std::min<std::size_t>({std::size_t(workerSetSize(set)), affordable, std::max<std::size_t>(voxels, 1),
                                         std::size_t(kMaxWorkers)}));
    std::vector<Share> shares;
    if (!resizeNoThrow(pass.mean, voxels) || !resizeNoThrow(pass.sd, withSd ? voxels : 0) ||
        !resizeNoThrow(pass.assessed, voxels) || !resizeNoThrow(pass.signalSums, nt) ||
        !resizeNoThrow(pass.differenceSquares, nt) || !resizeNoThrow(shares, std::size_t(workers)))
        return false;
    for (Share& share : shares) {
        if (!resizeNoThrow(share.signalSums, nt) || !resizeNoThrow(share.differenceSquares, nt) ||
            !resizeNoThrow(share.series, nt))
            return false;
    }
    PassJob job{&volume, withSd, voxels, nt, workers, &pass, &shares};
    runOnWorkerSet(set, &passVoxels, &job);
    // Sums of whole numbers: the order they are added in does not matter.
    for (const Share& share : shares) {
        pass.assessedVoxels += share.assessedVoxels;
        for (std::size_t t = 0; t < nt; ++t) {
            pass.signalSums[t] += share.signalSums[t];
            pass.differenceSquares[t] += share.differenceSquares[t];
        }
    }
    return true;
}
