// The voxels' z-scores by the plug-in's own rules, shared among workers by slice.
#include "command/measures/carpet_scores.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "platform/worker_threads.h"
#include "common/no_throw_vector.h"
#include "stats/time_course_stats.h"

namespace {

struct Sweep {
    const VtcVolume* volume;
    const std::uint8_t* assessed;  // per voxel
    float maxDeviation;
    std::size_t sliceVoxels;
    std::vector<std::vector<float>>* series;  // one scratch series per worker
    std::vector<std::int64_t>* firstAssessed;  // per slice: assessed voxels before it
    std::vector<std::int64_t>* rowOfAssessed;  // per slice: its first row
    const std::vector<std::int64_t>* rowPick;  // per row: the assessed voxel (counted from 0) it shows
    CarpetScores* out;
    std::atomic<int> nextSlice{0};
};

void loadSeries(const VtcVolume& volume, std::size_t voxel, float* series) {
    const std::size_t nt = std::size_t(volume.nt);
    const std::int16_t* values = volume.values.data() + voxel * nt;
    for (std::size_t t = 0; t < nt; ++t) series[t] = float(values[t]);
}

void scoresOfSlice(Sweep& s, int z, float* series) {
    const std::int32_t nt = s.volume->nt;
    std::int64_t index = (*s.firstAssessed)[std::size_t(z)];
    std::int64_t row = (*s.rowOfAssessed)[std::size_t(z)];
    const std::int64_t rows = std::int64_t(s.rowPick->size());
    std::int64_t outliers = 0;
    SliceOutliers& bySlice = s.out->bySliceAndVolume;
    std::int32_t* volumeOutliers = bySlice.outliers.data() + z;  // [t * slices]
    const std::size_t slices = std::size_t(bySlice.slices);
    for (std::size_t i = 0; i < s.sliceVoxels; ++i) {
        const std::size_t voxel = std::size_t(z) * s.sliceVoxels + i;
        if (s.assessed[voxel] == 0) continue;
        loadSeries(*s.volume, voxel, series);
        // The plug-in's float mean and sd; the pass's mean is the host's double one.
        const float mean = timeCourseMean(nt, series);
        const float sd = timeCourseStdDev(nt, series);
        const bool shown = row < rows && (*s.rowPick)[std::size_t(row)] == index;
        float* scores = shown ? s.out->scores.data() + std::size_t(row) * std::size_t(nt) : nullptr;
        for (std::int32_t t = 0; t < nt; ++t) {
            float score = 0.0f;
            if (double(sd) > 0.01) {
                score = float((double(series[t]) - double(mean)) / double(sd));
                if (std::fabs(score) > s.maxDeviation) {
                    ++outliers;
                    ++volumeOutliers[std::size_t(t) * slices];
                }
            }
            if (scores != nullptr) scores[t] = score;
        }
        if (shown) {
            s.out->voxels[std::size_t(row)] = std::int64_t(voxel);
            s.out->rowSlices[std::size_t(row)] = z;
            ++row;
        }
        ++index;
    }
    s.out->sliceOutliers[std::size_t(z)] = outliers;
}

void sweepWorker(void* context, int worker) {
    Sweep& s = *static_cast<Sweep*>(context);
    float* series = (*s.series)[std::size_t(worker)].data();
    for (;;) {
        const int z = s.nextSlice.fetch_add(1);
        if (z >= s.volume->nz) return;
        scoresOfSlice(s, z, series);
    }
}

}  // namespace

bool computeCarpetScores(const VtcVolume& volume, const std::vector<std::uint8_t>& assessed, float maxDeviation,
                         int rowLimit, int workers, CarpetScores& out) {
    out = CarpetScores();
    out.volumes = volume.nt;
    const std::size_t nz = std::size_t(std::max(volume.nz, 0));
    const std::size_t sliceVoxels = std::size_t(std::max(volume.nx, 0)) * std::size_t(std::max(volume.ny, 0));
    const std::size_t nt = std::size_t(std::max(volume.nt, 0));
    if (assessed.size() != nz * sliceVoxels) return false;
    workers = std::max(1, std::min({workers, kMaxWorkers, std::max(volume.nz, 1)}));
    std::vector<std::vector<float>> series;
    std::vector<std::int64_t> firstAssessed, rowOfAssessed, rowPick;
    if (!resizeNoThrow(series, std::size_t(workers)) || !resizeNoThrow(firstAssessed, nz + 1) ||
        !resizeNoThrow(rowOfAssessed, nz) || !resizeNoThrow(out.sliceOutliers, nz) ||
        !resizeNoThrow(out.bySliceAndVolume.assessed, nz) || !resizeNoThrow(out.bySliceAndVolume.outliers, nz * nt))
        return false;
    out.bySliceAndVolume.volumes = std::int32_t(nt);
    out.bySliceAndVolume.slices = std::int32_t(nz);
    for (std::vector<float>& one : series)
        if (!resizeNoThrow(one, nt)) return false;
    if (nz == 0 || sliceVoxels == 0 || nt == 0) return true;

    for (std::size_t z = 0; z < nz; ++z) {
        std::int64_t inSlice = 0;
        for (std::size_t i = 0; i < sliceVoxels; ++i) inSlice += assessed[z * sliceVoxels + i] != 0 ? 1 : 0;
        firstAssessed[z + 1] = firstAssessed[z] + inSlice;
        out.bySliceAndVolume.assessed[z] = inSlice;
    }
    const std::int64_t total = firstAssessed[nz];
    out.assessedVoxels = total;
    const std::int64_t rows = std::min<std::int64_t>(total, std::max(rowLimit, 0));
    if (!resizeNoThrow(rowPick, std::size_t(rows)) || !resizeNoThrow(out.voxels, std::size_t(rows)) ||
        !resizeNoThrow(out.rowSlices, std::size_t(rows)) || !resizeNoThrow(out.scores, std::size_t(rows) * nt))
        return false;
    // The middle voxel of each of `rows` equal runs of the assessed ones (the host holds at most
    // 2^30 values, so the product stays far inside 64 bits).
    for (std::int64_t r = 0; r < rows; ++r) rowPick[std::size_t(r)] = (2 * r + 1) * total / (2 * rows);
    std::int64_t row = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        rowOfAssessed[z] = row;
        while (row < rows && rowPick[std::size_t(row)] < firstAssessed[z + 1]) ++row;
    }

    Sweep sweep;
    sweep.volume = &volume;
    sweep.assessed = assessed.data();
    sweep.maxDeviation = maxDeviation;
    sweep.sliceVoxels = sliceVoxels;
    sweep.series = &series;
    sweep.firstAssessed = &firstAssessed;
    sweep.rowOfAssessed = &rowOfAssessed;
    sweep.rowPick = &rowPick;
    sweep.out = &out;
    runWorkers(workers, sweepWorker, &sweep);
    return true;
}

std::vector<int> slicesWithMostOutliers(const std::vector<std::int64_t>& sliceOutliers, int count) {
    std::vector<int> slices;
    for (std::size_t z = 0; z < sliceOutliers.size(); ++z)
        if (sliceOutliers[z] > 0) slices.push_back(int(z));
    std::stable_sort(slices.begin(), slices.end(),
                     [&](int a, int b) { return sliceOutliers[std::size_t(a)] > sliceOutliers[std::size_t(b)]; });
    if (slices.size() > std::size_t(std::max(count, 0))) slices.resize(std::size_t(std::max(count, 0)));
    return slices;
}
