// The detrended TSNR of every voxel: its temporal mean over the sample standard deviation of what
// is left after its slow trend (Legendre polynomials up to an order) is removed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/worker_set.h"

// `values`: `voxels` series of `volumes` int16 values, one after the other. For each voxel that
// `assessed` marks (one byte each, non-zero), float(mean / sd of the residuals), the mean and the
// residuals in double; 0 for every other voxel. A constant voxel (nothing left after the fit)
// gets an infinite value, one volume a NaN (as the plain TSNR does). Shared among the run's `workers`
// (a set never started: the caller alone), with the same result for any number. False when the memory cannot be had or the order is not 0 to 3.
bool detrendedTsnr(const std::int16_t* values, std::int64_t voxels, int volumes, const std::uint8_t* assessed,
                   int order, WorkerSet& workers, std::vector<float>& map);
