// The voxels' z-scores from the sweep's kernel, counted per slice and volume and kept for the
// carpet's rows.
#include "command/measures/carpet_scores.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/no_throw_vector.h"
#include "stats/voxel_scores.h"

namespace {

// What the kernel's callback needs, shared by all workers. The outlier counts have a separate part
// for each worker because blocks of different workers can lie in the same slice; the score rows
// need none, as each belongs to a single voxel.
struct CarpetJob {
    float maxDeviation;
    std::size_t sliceVoxels;
    std::size_t slices;
    std::size_t volumes;
    const std::vector<std::int64_t>* rowVoxels;  // ascending
    std::vector<std::int32_t>* workerOutliers;   // per worker, per volume and slice: [t * slices + z]
    CarpetScores* out;
};

// One standardised block: its outliers added to the worker's counts per volume and slice, and the
// rows it holds copied out (0 for a series the plug-in does not standardise).
void takeBlock(void* context, int worker, const ScoreBlock& block) {
    CarpetJob& job = *static_cast<CarpetJob*>(context);
    std::int32_t* outliers = job.workerOutliers->data() + std::size_t(worker) * job.slices * job.volumes;
    const std::vector<std::int64_t>& rows = *job.rowVoxels;
    for (int j = 0; j < block.lanes; ++j) {
        // Bit j of the two masks speaks for lane j, the voxel `firstVoxel` + j. A lane that is not
        // assessed adds neither counts nor a row.
        if (((block.assessed >> j) & 1u) == 0) continue;
        const std::int64_t voxel = block.firstVoxel + j;
        const bool standardised = ((block.standardised >> j) & 1u) != 0;
        // The lanes are interleaved, so the scores of one voxel lie `kSweepBlockVoxels` apart,
        // starting at its lane.
        const float* u = block.u + j;
        if (standardised) {
            // The pointer starts at the voxel's slice in volume 0 and moves on by `slices` for
            // each volume. With 100 voxels per slice and 3 slices, voxel 250 lies in slice 2, and
            // its count for volume 1 is at index 5.
            std::int32_t* slice = outliers + std::size_t(voxel) / job.sliceVoxels;
            for (std::size_t t = 0; t < job.volumes; ++t)
                if (std::fabs(u[t * kSweepBlockVoxels]) > job.maxDeviation) ++slice[t * job.slices];
        }
        // The binary search relies on the rows being in ascending voxel order. A voxel that was
        // not picked for a row has still been counted above.
        const auto row = std::lower_bound(rows.begin(), rows.end(), voxel);
        if (row == rows.end() || *row != voxel) continue;
        float* scores = job.out->scores.data() + std::size_t(row - rows.begin()) * job.volumes;
        for (std::size_t t = 0; t < job.volumes; ++t) scores[t] = standardised ? u[t * kSweepBlockVoxels] : 0.0f;
    }
}

}  // namespace

bool computeCarpetScores(const VtcVolume& volume, const std::vector<std::uint8_t>& assessed, float maxDeviation,
                         int rowLimit, WorkerSet& workers, CarpetScores& out, SweepTarget target) {
    out = CarpetScores();
    out.volumes = volume.nt;
    const std::size_t nz = std::size_t(std::max(volume.nz, 0));
    const std::size_t sliceVoxels = std::size_t(std::max(volume.nx, 0)) * std::size_t(std::max(volume.ny, 0));
    const std::size_t nt = std::size_t(std::max(volume.nt, 0));
    if (assessed.size() != nz * sliceVoxels) return false;
    SliceOutliers& bySlice = out.bySliceAndVolume;
    if (!resizeNoThrow(out.sliceOutliers, nz) || !resizeNoThrow(bySlice.assessed, nz) ||
        !resizeNoThrow(bySlice.outliers, nz * nt))
        return false;
    bySlice.volumes = std::int32_t(nt);
    bySlice.slices = std::int32_t(nz);
    // A grid without voxels or volumes is not a failure: it returns empty rows and zero counts,
    // and the divisions by `sliceVoxels` are not reached.
    if (nz == 0 || sliceVoxels == 0 || nt == 0) return true;

    std::int64_t total = 0;
    for (std::size_t z = 0; z < nz; ++z) {
        std::int64_t inSlice = 0;
        for (std::size_t i = 0; i < sliceVoxels; ++i) inSlice += assessed[z * sliceVoxels + i] != 0 ? 1 : 0;
        bySlice.assessed[z] = inSlice;
        total += inSlice;
    }
    out.assessedVoxels = total;
    // A limit of 0 or less gives no rows, but the outliers are still counted over all assessed
    // voxels.
    const std::int64_t rows = std::min<std::int64_t>(total, std::max(rowLimit, 0));
    const std::size_t workerCount = std::size_t(workerSetSize(workers));
    std::vector<std::int32_t> workerOutliers;
    std::vector<unsigned char> scratch;
    const std::size_t share = voxelScoresWorkerBytes(volume.nt);
    // A share of SIZE_MAX is refused before it is multiplied by the number of workers, which would
    // wrap to a small size.
    if (share == SIZE_MAX || !resizeNoThrow(out.voxels, std::size_t(rows)) ||
        !resizeNoThrow(out.rowSlices, std::size_t(rows)) || !resizeNoThrow(out.scores, std::size_t(rows) * nt) ||
        !resizeNoThrow(workerOutliers, workerCount * nz * nt) || !resizeNoThrow(scratch, workerCount * share))
        return false;
    // The middle voxel of each of `rows` equal runs of the assessed ones (the host holds at most
    // 2^30 values, so the product stays far inside 64 bits).
    std::int64_t index = 0, row = 0;
    // The test on `row` also protects the division by `2 * rows`, because with no rows the body is
    // not entered.
    for (std::size_t voxel = 0; voxel < assessed.size() && row < rows; ++voxel) {
        if (assessed[voxel] == 0) continue;
        // With 10 assessed voxels and 3 rows the picked indices are 1, 5 and 8. When `rows` equals
        // `total` the formula gives `row` itself, so every assessed voxel is taken. Since `rows`
        // is at most `total`, the picked indices rise strictly and none is passed over.
        if (index == (2 * row + 1) * total / (2 * rows)) {
            out.voxels[std::size_t(row)] = std::int64_t(voxel);
            out.rowSlices[std::size_t(row)] = int(voxel / sliceVoxels);
            ++row;
        }
        ++index;
    }

    // The input carries no mask: the kernel marks assessed voxels itself in each block. `assessed`
    // therefore has to follow the same rule, or a row chosen above would not be filled.
    SweepInput input{};
    input.dimX = volume.nx;
    input.dimY = volume.ny;
    input.dimZ = volume.nz;
    input.volumeCount = volume.nt;
    input.vtcValues = volume.values.data();
    input.maxDeviation = maxDeviation;
    CarpetJob job{maxDeviation, sliceVoxels, nz, nt, &out.voxels, &workerOutliers, &out};
    scoreVoxelsFast(input, target, workers, scratch.data(), &takeBlock, &job);
    // Whole numbers: the order of the workers' sums does not matter.
    for (std::size_t w = 0; w < workerCount; ++w)
        for (std::size_t i = 0; i < nz * nt; ++i) bySlice.outliers[i] += workerOutliers[w * nz * nt + i];
    // The totals per slice are derived from the merged counts, so this has to follow the merging
    // of the workers.
    for (std::size_t t = 0; t < nt; ++t)
        for (std::size_t z = 0; z < nz; ++z) out.sliceOutliers[z] += bySlice.outliers[t * nz + z];
    return true;
}

std::vector<int> slicesWithMostOutliers(const std::vector<std::int64_t>& sliceOutliers, int count) {
    std::vector<int> slices;
    for (std::size_t z = 0; z < sliceOutliers.size(); ++z)
        if (sliceOutliers[z] > 0) slices.push_back(int(z));
    // The slices were collected in ascending order and the sort is stable, which puts the lower
    // one first among equals. Counts of {0, 5, 9, 5} with a `count` of 2 give slices 2 and 1.
    std::stable_sort(slices.begin(), slices.end(),
                     [&](int a, int b) { return sliceOutliers[std::size_t(a)] > sliceOutliers[std::size_t(b)]; });
    if (slices.size() > std::size_t(std::max(count, 0))) slices.resize(std::size_t(std::max(count, 0)));
    return slices;
}
