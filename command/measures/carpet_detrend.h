// The carpet's rows as drawn: each shown voxel's series with its slow trend removed, so that a drift
// does not hide an artifact. Only the drawing uses them; the outliers keep the plug-in's z-scores.
#pragma once

#include <cstdint>
#include <vector>

#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"

// For each voxel of `rowVoxels` (in map order), the residuals of the least-squares fit of the
// Legendre polynomials up to `order` over the volumes, divided by their sample standard deviation
// and rounded to float, into `scores` (rows x volumes, row after row); 0 for a voxel whose residuals
// spread no more than 0.01 (the plug-in's guard). False when the memory cannot be had or the order
// is not 0 to 3. The rows are shared among `workers` (null: the caller alone), each made alike.
bool detrendedCarpetRows(const VtcVolume& volume, const std::vector<std::int64_t>& rowVoxels, int order,
                         std::vector<float>& scores, WorkerSet* workers = nullptr);
