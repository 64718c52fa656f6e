// The outliers of every slice in every volume, as the plug-in counts them per volume, and the
// slice-volumes whose outlier fraction stands far above what that slice has over the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SliceOutliers {
    std::int32_t volumes = 0;
    std::int32_t slices = 0;
    std::vector<std::int64_t> assessed;  // per slice: voxels with temporal mean above 100
    std::vector<std::int32_t> outliers;  // per volume and slice: [t * slices + z]
};

// A flagged slice-volume: the volume numbered from 1 (as in the CSV file), the slice from 0 (the
// NIfTI k index).
struct SliceSpike {
    std::int32_t volume = 0;
    std::int32_t slice = 0;
};

// What a slice-volume must pass to be flagged: its fraction above the slice's median over the
// run plus this many scaled MADs (1.4826 x MAD estimates a normal sd), and above the floor, with
// at least this many outlier voxels.
constexpr double kSliceSpikeMads = 5.0;
constexpr double kMadToSd = 1.4826;
constexpr double kSliceSpikeFloor = 0.05;
constexpr std::int32_t kSliceSpikeMinOutliers = 3;

// outliers / assessed of (t, z); NaN for a slice without an assessed voxel.
double sliceFraction(const SliceOutliers& s, std::int32_t t, std::int32_t z);

// The flagged slice-volumes, by volume and then slice. A slice's median and MAD are taken over
// the volumes (the mean of the middle two for an even count); one without assessed voxels has none.
std::vector<SliceSpike> flagSliceSpikes(const SliceOutliers& s);

// <name>_slices.tsv: volume, slice, assessed, outliers, outlier_fraction, one row per volume and
// slice (volume by volume), tab-separated, a line feed after each; the fraction as the shortest
// decimal that reads back, empty where there is none.
std::string slicesTsvText(const SliceOutliers& s);

// [[volume, slice], ...] as JSON.
std::string sliceSpikesJson(const std::vector<SliceSpike>& spikes);
// "(120, 0), (120, 8)" for the terminal and the report; at most `shown`, then "and N more".
std::string sliceSpikesText(const std::vector<SliceSpike>& spikes, std::size_t shown);
