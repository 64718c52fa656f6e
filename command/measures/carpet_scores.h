// Every assessed voxel's z-scores by the plug-in's own rules: the rows of the carpet plot, and
// the outliers of each slice.
#pragma once

#include <cstdint>
#include <vector>

#include "command/measures/slice_outliers.h"
#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"
#include "stats/sweep_targets.h"

// About this many rows are enough to see a slice-wide artifact; more would only make the plot taller.
constexpr int kCarpetRowLimit = 1000;

struct CarpetScores {
    std::int32_t volumes = 0;
    std::int64_t assessedVoxels = 0;    // temporal mean above 100, by the plug-in's rule
    std::vector<std::int64_t> voxels;   // the voxel of each row (x fastest, then y, then z), ascending
    std::vector<int> rowSlices;         // z of each row's voxel
    std::vector<float> scores;          // rows x volumes, one row after the other
    // Per slice: the values of its assessed voxels whose |z| is above the deviation limit (what
    // the plug-in counts per volume, counted per slice instead).
    std::vector<std::int64_t> sliceOutliers;
    // The same per volume and slice, with each slice's assessed voxels.
    SliceOutliers bySliceAndVolume;
};

// The z-score of every value of every assessed voxel (`assessed`, one byte per voxel in map
// order, as the pass over the data marks them), as the plug-in computes it: the series'
// timeCourseMean and timeCourseStdDev, (value - mean) / sd in double, rounded to float; 0 for a
// series whose sd is not above 0.01 (the plug-in does not standardise it). The sweep's own kernel
// computes them (`target`, the best usable one where this processor cannot run it), on the
// workers of `workers`; the result is the same on every target and for any number of workers.
// The rows are the assessed voxels in order, or `rowLimit` of them evenly spaced (the middle one
// of each of `rowLimit` equal runs) when there are more. False when the memory for it cannot be
// had (or the mask is not the grid's).
bool computeCarpetScores(const VtcVolume& volume, const std::vector<std::uint8_t>& assessed, float maxDeviation,
                         int rowLimit, WorkerSet& workers, CarpetScores& scores,
                         SweepTarget target = bestSweepTarget());

// The slices with the most outliers, most first (the lower slice first among equals), at most
// `count` of them, none without an outlier.
std::vector<int> slicesWithMostOutliers(const std::vector<std::int64_t>& sliceOutliers, int count);
