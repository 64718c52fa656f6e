// Sums over a VTC's values, block by block as they are laid into the series or from the values afterwards.
#include "command/measures/load_sums.h"

#include <algorithm>

#include "common/no_throw_vector.h"

namespace {

// The per-volume sums of all workers together stay within this (unless a single one needs more):
// more volumes than that, and the sums are made after the load on fewer workers.
constexpr std::size_t kSharesBudget = std::size_t(64) << 20;

// Voxels whose running sums are kept in registers and cache while every volume of a block is added.
constexpr std::size_t kTileVoxels = 256;

// Adds one tile of voxels. Per-voxel figures are copied into local arrays, run through the block's
// volumes and written back; per-volume sums go to the worker's own share. The per-voxel arrays are
// common to the workers and unlocked, so two workers must not add the same voxel at once. A tile
// may hold at most kTileVoxels voxels.
void addTile(LoadSums& sums, LoadSums::Share& share, const SeriesBlock& laid, std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    std::int64_t sum[kTileVoxels];
    std::int32_t largest[kTileVoxels];
    std::int16_t before[kTileVoxels];
    for (std::size_t i = 0; i < n; ++i) {
        sum[i] = sums.voxelSums[begin + i];
        largest[i] = sums.voxelLargest[begin + i];
    }
    // The volume before the block's first: the last of the block before, in the series.
    if (laid.firstVolume > 0)
        for (std::size_t i = 0; i < n; ++i) before[i] = laid.series[(begin + i) * laid.volumeCount + laid.firstVolume - 1];
    // The block is laid out volume after volume, the series voxel after voxel. The volume before
    // is therefore one stride of laid.voxels back in the block; for b = 0 it comes from `before`,
    // which is filled only when the block starts after volume 0.
    for (std::size_t b = 0; b < laid.volumes; ++b) {
        const std::size_t t = laid.firstVolume + b;
        const std::int16_t* values = laid.block + b * laid.voxels + begin;
        const std::int16_t* previous = b > 0 ? values - laid.voxels : before;
        std::int64_t signal = 0, steps = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t x = values[i];
            sum[i] += x;
            // Negated in 32 bits, because -32768 has no positive counterpart in 16; its magnitude,
            // 32768, still fits the uint16 it is stored in.
            largest[i] = std::max(largest[i], x < 0 ? -x : x);
            signal += x;
        }
        if (t > 0) {
            for (std::size_t i = 0; i < n; ++i) {
                // Two int16 values can lie 65535 apart, and the square of that, 4294836225, needs
                // more than a signed 32-bit integer.
                const std::int64_t step = std::int32_t(values[i]) - std::int32_t(previous[i]);
                steps += step * step;
            }
        }
        share.volumeSums[t] += signal;
        share.volumeSteps[t] += steps;
    }
    for (std::size_t i = 0; i < n; ++i) {
        sums.voxelSums[begin + i] = sum[i];
        sums.voxelLargest[begin + i] = std::uint16_t(largest[i]);
    }
}

void addBlock(LoadSums& sums, LoadSums::Share& share, const SeriesBlock& laid) {
    for (std::size_t begin = laid.begin; begin < laid.end; begin += kTileVoxels)
        addTile(sums, share, laid, begin, std::min(laid.end, begin + kTileVoxels));
}

struct SumJob {
    const VtcVolume* volume;
    LoadSums* sums;
    int workers;
};

// A worker's share of the voxels, in blocks of whole volumes as a load would lay them.
void sumShare(void* context, int worker) {
    const SumJob& job = *static_cast<const SumJob*>(context);
    // The set may have more workers than there are shares, when memory forced the count down; the
    // surplus ones do nothing.
    if (worker >= job.workers) return;
    LoadSums& sums = *job.sums;
    const std::size_t nt = sums.volumes;
    // Neighbouring workers compute the same boundary, so the ranges have no gap and no overlap: 10
    // voxels on 3 workers give 0-3, 3-6 and 6-10.
    const std::size_t first = sums.voxels * std::size_t(worker) / std::size_t(job.workers);
    const std::size_t last = sums.voxels * std::size_t(worker + 1) / std::size_t(job.workers);
    LoadSums::Share& share = sums.shares[std::size_t(worker)];
    std::int64_t* voxelSums = sums.voxelSums.data();
    std::uint16_t* largest = sums.voxelLargest.data();
    for (std::size_t v = first; v < last; ++v) {
        const std::int16_t* series = job.volume->values.data() + v * nt;
        std::int64_t sum = 0;
        std::int32_t most = 0;
        for (std::size_t t = 0; t < nt; ++t) {
            const std::int32_t x = series[t];
            sum += x;
            most = std::max(most, x < 0 ? -x : x);
            share.volumeSums[t] += x;
            if (t > 0) {
                const std::int64_t step = std::int64_t(x) - series[t - 1];
                share.volumeSteps[t] += step * step;
            }
        }
        voxelSums[v] = sum;
        largest[v] = std::uint16_t(most);
    }
}

}  // namespace

bool prepareLoadSums(LoadSums& sums, std::size_t voxels, std::size_t volumes, int workers) {
    sums = LoadSums();
    const std::size_t perShare = volumes * 2 * sizeof(std::int64_t);
    const std::size_t shares = std::size_t(std::max(workers, 1));
    // A share takes 16 bytes per volume. With 1000000 volumes that is 16000000 bytes, so the 64
    // MiB budget allows 4 shares and 8 are refused. A single share is exempt, and perShare is
    // tested first to avoid dividing by zero without volumes.
    if (perShare > 0 && shares > 1 && shares > kSharesBudget / perShare) return false;
    if (!resizeNoThrow(sums.voxelSums, voxels) || !resizeNoThrow(sums.voxelLargest, voxels) ||
        !resizeNoThrow(sums.volumeSums, volumes) || !resizeNoThrow(sums.volumeSteps, volumes) ||
        !resizeNoThrow(sums.shares, shares))
        return false;
    for (LoadSums::Share& share : sums.shares)
        if (!resizeNoThrow(share.volumeSums, volumes) || !resizeNoThrow(share.volumeSteps, volumes)) return false;
    // Set last, so after a failed allocation both sizes are still 0 and `complete` is false.
    sums.voxels = voxels;
    sums.volumes = volumes;
    return true;
}

SeriesHooks loadSumsHooks(LoadSums& sums) {
    SeriesHooks hooks;
    hooks.start = [](void* context, std::size_t voxels, std::size_t volumes, int workers) {
        return prepareLoadSums(*static_cast<LoadSums*>(context), voxels, volumes, workers);
    };
    hooks.laid = [](void* context, int worker, const SeriesBlock& laid) {
        LoadSums& sums = *static_cast<LoadSums*>(context);
        if (std::size_t(worker) < sums.shares.size() && laid.voxels == sums.voxels && laid.volumeCount == sums.volumes)
            addBlock(sums, sums.shares[std::size_t(worker)], laid);
    };
    // Only the address is kept, so `sums` must outlive the hooks.
    hooks.context = &sums;
    return hooks;
}

void finishLoadSums(LoadSums& sums) {
    // The shares are cleared at the end, so a second call returns here and adds nothing twice.
    if (sums.shares.empty()) return;
    // Sums of whole numbers: the order they are gathered in does not matter.
    for (LoadSums::Share& share : sums.shares) {
        for (std::size_t t = 0; t < sums.volumes; ++t) {
            sums.volumeSums[t] += share.volumeSums[t];
            sums.volumeSteps[t] += share.volumeSteps[t];
        }
    }
    sums.shares.clear();
    sums.shares.shrink_to_fit();
    sums.complete = true;
}

bool sumVtcValues(const VtcVolume& volume, WorkerSet& workers, LoadSums& sums) {
    const std::size_t voxels = std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz);
    const std::size_t nt = std::size_t(volume.nt > 0 ? volume.nt : 0);
    // Checked before `sums` is touched, since sumShare indexes the values by voxel and volume
    // without checks of its own.
    if (voxels * nt != volume.values.size()) return false;
    const int count = int(std::min<std::size_t>(std::size_t(workerSetSize(workers)), std::max<std::size_t>(voxels, 1)));
    // Fewer workers when the per-volume sums of each would take too much memory.
    int affordable = count;
    while (!prepareLoadSums(sums, voxels, nt, affordable)) {
        // Halving ends at 1, where the budget no longer applies, so a refusal there means the
        // memory itself could not be had.
        if (affordable == 1) return false;
        affordable /= 2;
    }
    SumJob job{&volume, &sums, affordable};
    runOnWorkerSet(workers, &sumShare, &job);
    finishLoadSums(sums);
    return true;
}

std::vector<double> globalSignal(const LoadSums& sums, std::int32_t volumes) {
    const std::size_t window = std::min(sums.volumes, std::size_t(volumes > 0 ? volumes : 0));
    std::vector<double> signal;
    // The result is empty for incomplete sums, for no voxels (which would divide by zero) and when
    // memory runs out.
    if (!sums.complete || sums.voxels == 0 || !resizeNoThrow(signal, window)) return {};
    for (std::size_t t = 0; t < window; ++t) signal[t] = double(sums.volumeSums[t]) / double(sums.voxels);
    return signal;
}

// The number of values is compared too, so a volume whose values were cleared while its dimensions
// stayed does not fit.
bool sumsFitVolume(const LoadSums& sums, const VtcVolume& volume) {
    return sums.complete && sums.voxels == std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz) &&
           sums.volumes == std::size_t(volume.nt > 0 ? volume.nt : 0) && sums.voxels * sums.volumes == volume.values.size();
}
