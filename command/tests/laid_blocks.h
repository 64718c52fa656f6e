// Test support: a VTC's values laid in block by block on workers as the NIfTI load lays them, its hooks told of each block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "command/measures/load_sums.h"
#include "platform/worker_set.h"

struct LaidBlocksJob {
    const SeriesHooks* hooks;
    const std::vector<std::int16_t>* block;
    std::vector<std::int16_t>* series;
    std::size_t voxels, volumeCount, firstVolume, volumes;
    int sharers;
};

inline void layBlockShare(void* context, int worker) {
    const LaidBlocksJob& job = *static_cast<const LaidBlocksJob*>(context);
    if (worker >= job.sharers) return;
    // Uneven shares, the first of them empty whenever there are more workers than voxels.
    const std::size_t begin = job.voxels * std::size_t(worker) * std::size_t(worker) / std::size_t(job.sharers * job.sharers);
    const std::size_t end =
        job.voxels * std::size_t(worker + 1) * std::size_t(worker + 1) / std::size_t(job.sharers * job.sharers);
    for (std::size_t v = begin; v < end; ++v)
        for (std::size_t b = 0; b < job.volumes; ++b)
            (*job.series)[v * job.volumeCount + job.firstVolume + b] = (*job.block)[b * job.voxels + v];
    job.hooks->laid(job.hooks->context, worker,
                    SeriesBlock{job.block->data(), job.voxels, begin, end, job.firstVolume, job.volumes,
                                job.series->data(), job.volumeCount});
}

// The load's sums of `volume` as a load on `workers` workers (0: the caller alone) makes them,
// `blockVolumes` volumes to a block. False when the sums could not be started.
inline bool sumsAsLoaded(const VtcVolume& volume, int workers, std::size_t blockVolumes, LoadSums& sums) {
    const std::size_t voxels = std::size_t(volume.nx) * volume.ny * volume.nz, nt = std::size_t(volume.nt);
    WorkerSet set{};
    if (workers > 0) startWorkerSet(set, workers);
    const int size = workerSetSize(set);
    const SeriesHooks hooks = loadSumsHooks(sums);
    if (!hooks.start(hooks.context, voxels, nt, size)) {
        endWorkerSet(set);
        return false;
    }
    std::vector<std::int16_t> series(voxels * nt, 0), block;
    for (std::size_t first = 0; first < nt; first += blockVolumes) {
        const std::size_t n = std::min(blockVolumes, nt - first);
        block.assign(n * voxels, 0);
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t v = 0; v < voxels; ++v) block[b * voxels + v] = volume.values[v * nt + first + b];
        LaidBlocksJob job{&hooks, &block, &series, voxels, nt, first, n, size};
        runOnWorkerSet(set, &layBlockShare, &job);
    }
    endWorkerSet(set);
    finishLoadSums(sums);
    return true;
}
