// The per-voxel half of the image-quality metrics: every masked voxel's series measured on the
// workers of a set, what it adds to the per-volume sums kept apart per block of the grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"

// Voxels of the grid per block: each block's per-volume sums are kept apart and added in block
// order, so that the sums of reals do not depend on how the blocks were shared out.
constexpr std::size_t kMetricBlockVoxels = 4096;

// The sums of one block's masked voxels, each voxel's terms added in map order.
struct MetricBlock {
    std::vector<std::int32_t> outliers;     // per volume: voxels whose value is an outlier there
    std::vector<double> unitSums;           // per volume: sum of the unit-length demeaned series
    // Per frame (volume t + 1 against t): the sum of the squared differences, a whole number below
    // 2^44 (a block's voxels times 65535^2), so exact in a double whatever the order.
    std::vector<double> diffSquares;
    std::vector<double> standardised;       // per frame: sum of (difference / its predicted sd)^2
    double predictedSdSum = 0.0;            // of the voxels DVARS keeps, in the values' own scale
    std::int64_t dvarsVoxels = 0;
    bool zeroPredictedSd = false;
};

struct VoxelMetrics {
    std::vector<MetricBlock> blocks;  // in grid order
    // Per masked voxel in map order: its temporal mean, and its mean / sd (ddof 0), 0 where the
    // sd is at most 1e-3.
    std::vector<double> mean;
    std::vector<double> tsnr;
    std::vector<std::uint64_t> tally;  // how often each value occurs among the masked, offset by 32768
};

// Which build of the loops over the voxels runs: the fastest the processor can run (AVX2 where it
// has it and the build has it), or the plain one. Both give the same bits.
enum class VoxelKernel { fastest, plain };

// Measures the voxels of `volume` (at least one volume) where `mask` (one byte per voxel in map
// order) is not 0. A value is an outlier where its distance from its series' median is above
// `outlierFactor` times the series' MAD. False when the memory cannot be had.
bool measureVoxels(const VtcVolume& volume, const std::vector<std::uint8_t>& mask, double outlierFactor,
                   WorkerSet& workers, VoxelMetrics& out, VoxelKernel kernel = VoxelKernel::fastest);
