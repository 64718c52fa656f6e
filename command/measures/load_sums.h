// Sums over a VTC's values made while its load lays them into the series: per voxel, and per volume over all voxels.
#pragma once

#include <cstdint>
#include <vector>

#include "nifti/series_block.h"
#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"

// Whole numbers, exact in 64 bits for every VTC the host holds: the same in any order, so the
// same whether made block by block on the load's workers or afterwards from the values.
struct LoadSums {
    std::size_t voxels = 0, volumes = 0;
    bool complete = false;  // every value was added: the sums are of the whole VTC
    // Per voxel (map order): the sum of its series and the largest magnitude in it.
    std::vector<std::int64_t> voxelSums;
    std::vector<std::uint16_t> voxelLargest;
    // Per volume over all voxels: the sum of the values, and (0 for the first) the sum of the
    // squares of their differences from the volume before.
    std::vector<std::int64_t> volumeSums;
    std::vector<std::int64_t> volumeSteps;
    // Each worker's per-volume sums until the load ends.
    struct Share {
        std::vector<std::int64_t> volumeSums, volumeSteps;
    };
    std::vector<Share> shares;
};

// Makes `sums` ready for a load of `voxels` x `volumes` values on up to `workers` workers. False
// (and `sums` unusable: not complete) when the memory cannot be had, or when the workers' per-volume
// sums would take more than a budget; a load goes on without them.
bool prepareLoadSums(LoadSums& sums, std::size_t voxels, std::size_t volumes, int workers);

// The load's hooks that make `sums` as the blocks are laid in (prepareLoadSums at the start).
SeriesHooks loadSumsHooks(LoadSums& sums);

// After a load that laid every block: gathers the workers' sums; `complete` from then on.
void finishLoadSums(LoadSums& sums);

// The same sums straight from a VTC's values, on `workers` (for what was not loaded from a file,
// or when the load made none). False when the memory cannot be had.
bool sumVtcValues(const VtcVolume& volume, WorkerSet& workers, LoadSums& sums);

// The mean over all voxels of each of the first `volumes` volumes (all there are when fewer).
std::vector<double> globalSignal(const LoadSums& sums, std::int32_t volumes);

// Whether `sums` are complete and of a VTC of this size (volumes dropped since make them stale).
bool sumsFitVolume(const LoadSums& sums, const VtcVolume& volume);
