// One pass over a VTC's values: each voxel's temporal mean and standard deviation as the host
// computes them, whether the plug-in assesses it, and the per-volume sums over the assessed voxels.
#pragma once

#include <cstdint>
#include <vector>

#include "command/measures/load_sums.h"
#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"

struct DataPass {
    // Per voxel in map order (x fastest): the mean and sample standard deviation (divisor
    // volumes - 1) in double precision from the int16 values, stored as float; `sd` is empty
    // unless asked for. A series of one volume has an undefined (NaN) standard deviation, a VTC
    // without volumes an undefined mean.
    std::vector<float> mean;
    std::vector<float> sd;
    // Per voxel: 1 when the plug-in assesses it (its own mean of the series above 100).
    std::vector<std::uint8_t> assessed;
    std::int64_t assessedVoxels = 0;
    // Per volume, over the assessed voxels: the sum of their values, and (from the second volume
    // on; 0 for the first) the sum of the squares of their differences from the volume before.
    // Whole numbers, exact in 64 bits for every VTC the host holds, so the same for any number of
    // workers.
    std::vector<std::int64_t> signalSums;
    std::vector<std::int64_t> differenceSquares;
};

// Shares the voxels out among the workers of `workers` (fewer when the per-volume sums of each
// would take too much memory). `sums` (may be null), the load's sums of these very values, spare
// reading what they give; without them they are made first. False when the memory for the pass
// cannot be had.
bool passOverData(const VtcVolume& volume, bool withSd, WorkerSet& workers, DataPass& pass,
                  const LoadSums* sums = nullptr);
