// One pass over a VTC's values, shared out among workers, from the sums its load made where it made them.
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
    const LoadSums* sums;
    bool withSd;
    std::size_t voxels;
    std::size_t nt;
    int workers;
    DataPass* pass;
    std::vector<Share>* shares;
    // The second step: the per-volume sums of the voxels whose `assessed` flag is this, added or
    // (from the sums over all voxels) taken away.
    std::uint8_t counted;
};

// The plug-in's own mean of the series (its float running sum), from the exact sum where that is the same.
float pluginMean(const std::int16_t* series, std::size_t nt, std::int64_t sum, std::int64_t largest,
                 std::vector<float>& scratch) {
    if (largest * std::int64_t(nt) <= kExactFloatSum) return float(double(sum) / double(nt));
    for (std::size_t t = 0; t < nt; ++t) scratch[t] = float(series[t]);
    return timeCourseMean(std::int32_t(nt), scratch.data());
}

std::size_t shareStart(const PassJob& job, int worker) { return job.voxels * std::size_t(worker) / std::size_t(job.workers); }

// First step, per voxel: the mean from the voxel's sum, the standard deviation when asked for, and
// whether the plug-in assesses it. Only what the sums do not give reads the series.
void passVoxels(void* context, int worker) {
    const PassJob& job = *static_cast<const PassJob*>(context);
    if (worker >= job.workers) return;
    Share& share = (*job.shares)[std::size_t(worker)];
    DataPass& pass = *job.pass;
    const std::size_t nt = job.nt;
    for (std::size_t v = shareStart(job, worker), last = shareStart(job, worker + 1); v < last; ++v) {
        const std::int16_t* series = job.volume->values.data() + v * nt;
        const std::int64_t sum = job.sums->voxelSums[v];
        // The host's mean: its double sum of whole numbers is the exact sum.
        const double mean = double(sum) / double(nt);
        pass.mean[v] = float(mean);
        if (job.withSd) {
            double deviations = 0.0;
            for (std::size_t t = 0; t < nt; ++t) deviations += (series[t] - mean) * (series[t] - mean);
            pass.sd[v] = float(std::sqrt(deviations / (double(nt) - 1.0)));
        }
        const bool assessed =
            nt > 0 && isAssessedMean(pluginMean(series, nt, sum, job.sums->voxelLargest[v], share.series));
        pass.assessed[v] = assessed ? 1 : 0;
        share.assessedVoxels += assessed ? 1 : 0;
    }
}

// Second step: the per-volume sums of the voxels counted, over their series.
void passVolumes(void* context, int worker) {
    const PassJob& job = *static_cast<const PassJob*>(context);
    if (worker >= job.workers) return;
    Share& share = (*job.shares)[std::size_t(worker)];
    const std::size_t nt = job.nt;
    std::int64_t* signal = share.signalSums.data();
    std::int64_t* squares = share.differenceSquares.data();
    for (std::size_t v = shareStart(job, worker), last = shareStart(job, worker + 1); v < last; ++v) {
        if (job.pass->assessed[v] != job.counted) continue;
        const std::int16_t* series = job.volume->values.data() + v * nt;
        signal[0] += series[0];
        for (std::size_t t = 1; t < nt; ++t) {
            const std::int64_t step = std::int64_t(series[t]) - series[t - 1];
            signal[t] += series[t];
            squares[t] += step * step;
        }
    }
}

}  // namespace

bool passOverData(const VtcVolume& volume, bool withSd, WorkerSet& set, DataPass& pass, const LoadSums* loaded) {
    pass = DataPass();
    const std::size_t voxels = std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz);
    const std::size_t nt = std::size_t(volume.nt);
    // The sums are exact only within what the host holds; nothing larger reaches here.
    if (voxels * nt != volume.values.size() || std::int64_t(volume.values.size()) > kHostMaxValues) return false;
    LoadSums made;
    if (loaded == nullptr || !sumsFitVolume(*loaded, volume)) {
        if (!sumVtcValues(volume, set, made)) return false;
        loaded = &made;
    }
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
    PassJob job{&volume, loaded, withSd, voxels, nt, workers, &pass, &shares, 1};
    runOnWorkerSet(set, &passVoxels, &job);
    for (const Share& share : shares) pass.assessedVoxels += share.assessedVoxels;
    // The fewer voxels are read: the assessed ones added up, or the others taken from the sums over
    // all voxels. Sums of whole numbers: the order they are added in does not matter.
    const bool subtract = std::size_t(pass.assessedVoxels) > voxels - std::size_t(pass.assessedVoxels);
    job.counted = subtract ? 0 : 1;
    runOnWorkerSet(set, &passVolumes, &job);
    if (subtract && nt > 0) {
        pass.signalSums = loaded->volumeSums;
        pass.differenceSquares = loaded->volumeSteps;
    }
    for (const Share& share : shares) {
        for (std::size_t t = 0; t < nt; ++t) {
            pass.signalSums[t] += subtract ? -share.signalSums[t] : share.signalSums[t];
            pass.differenceSquares[t] += subtract ? -share.differenceSquares[t] : share.differenceSquares[t];
        }
    }
    return true;
}
