// The few numbers of a run that a researcher compares across runs: one row of the summary table
// and of group.tsv.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/measures/volume_measures.h"

class HostModel;

struct RunSummary {
    std::int32_t dims[4] = {0, 0, 0, 0};  // as handed to the plug-in (after dropped volumes)
    std::int32_t droppedVolumes = 0;
    std::int64_t brightVoxels = 0;  // voxels the plug-in assesses: temporal mean above 100
    bool haveTsnrMap = false;       // the plug-in made a TSNR map
    bool haveTsnr = false;          // a TSNR map was made and some assessed voxel has a finite TSNR
    double medianTsnr = 0.0;        // over the assessed voxels whose TSNR is a finite number
    std::int64_t tsnrVoxels = 0;    // those voxels
    std::int64_t tsnrLeftOut = 0;   // assessed voxels whose TSNR is not (a constant series: infinite)
    bool haveTsnrDetrended = false;   // maps/tsnr_detrended.nii.gz was made, some value finite
    double medianTsnrDetrended = 0.0; // over the same kind of voxels as medianTsnr
    int detrendOrder = 0;
    bool haveCounts = false;        // the plug-in's CSV file was read
    std::int32_t volumesWithOutliers = 0;
    std::int64_t totalSpikes = 0;
    double meanOutlierFraction = 0.0;  // NaN when there is none (no counts, no assessed voxel)
    double meanDvars = 0.0;            // NaN when there is none (one volume, no assessed voxel)
    bool censoring = false;            // --censor-above was given (and the counts were read)
    std::int32_t censoredVolumes = 0;
    bool completed = false;  // execute returned true
    // With N volumes no z-score (sample standard deviation) can exceed (N - 1) / sqrt(N): at or
    // below the outlier threshold no volume can have an outlier, whatever the data.
    double largestPossibleZ = 0.0;
    float maxDeviation = 4.0f;
    bool thresholdOutOfReach = false;
};

// (N - 1) / sqrt(N) for N volumes (0 for none).
double largestPossibleZ(std::int32_t volumes);
// The note for a summary whose threshold is out of reach, else empty.
std::string thresholdOutOfReachNote(const RunSummary& summary);

// The summary from the host's maps and the measures of the volumes. The median is that of the
// TSNR map (the first map named "TSNR" or "TSNR of ...") over the voxels `assessed` marks whose
// value is a finite number; the mean of the middle two for an even count. False when the memory
// for it cannot be had.
bool summarizeRun(const HostModel& model, const std::vector<std::uint8_t>& assessed, const VolumeMeasures& volumes,
                  std::int32_t droppedVolumes, bool completed, float maxDeviation, RunSummary& summary);

// The median of `map` over the voxels `assessed` marks whose value is a finite number (the mean of
// the middle two for an even count), with how many were used and left out. False when the memory
// for it cannot be had.
bool finiteMedian(const std::vector<float>& map, const std::vector<std::uint8_t>& assessed, std::int64_t assessedVoxels,
                  double& median, std::int64_t& used, std::int64_t& leftOut);

std::string runSummaryJson(const RunSummary& summary);

// A double as JSON: the shortest decimal that reads back as it, or "NaN"/"Infinity"/"-Infinity" as text.
std::string jsonDouble(double value);
