// The per-volume outlier and spike counts: listing in the log and CSV file beside the VTC.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "platform/file_io.h"
#include "text/buffer_sizes.h"

// One outlier and one spike count per volume; either array may be null when the run has none.
struct OutlierCounts {
    const std::int32_t* outlierCounts;
    const std::int32_t* spikeCounts;
    std::int32_t volumeCount;
};

// The CSV file's path for a VTC: its file name with the last three characters replaced by "csv".
// A name too short to lose three characters, or too long for a path buffer, gives none (false).
bool deriveCsvPath(const VTCHeader& vtc, char (&path)[kPathBufferSize]);

void logTemporalOutliers(const OutlierCounts& counts);
// The header names the two thresholds; false after logging why when the file is not written whole.
// The file is reached through `files`.
bool writeTemporalOutlierCsv(const FileCalls& files, const VTCHeader& vtc, const OutlierCounts& counts,
                             float maxDeviation, float spikeDefinition);
