// The few numbers of a run that a researcher compares across runs: one row of the summary table.
#pragma once

#include <cstdint>
#include <string>

#include "command/count_csv.h"

class HostModel;

struct RunSummary {
    std::int32_t dims[4] = {0, 0, 0, 0};  // as handed to the plug-in (after dropped volumes)
    std::int32_t droppedVolumes = 0;
    bool haveTsnr = false;          // a TSNR map was made and some voxel is assessed
    double medianTsnr = 0.0;
    std::int64_t brightVoxels = 0;  // voxels the plug-in assesses: temporal mean above 100
    bool haveCounts = false;        // the plug-in's CSV file was read
    std::int32_t volumesWithOutliers = 0;
    std::int64_t totalSpikes = 0;
    bool completed = false;         // execute returned true
};

// Median of the TSNR map over the voxels the plug-in assesses (by its own rule for the temporal
// mean), NaN values left out; the mean of the middle two for an even count. The TSNR map is the
// first map named "TSNR" or "TSNR of ...". `counts` may be null (no CSV file read). False when
// the memory for it cannot be had.
bool summarizeRun(const HostModel& model, const VolumeCounts* counts, std::int32_t droppedVolumes, bool completed,
                  RunSummary& summary);

std::string runSummaryJson(const RunSummary& summary);
