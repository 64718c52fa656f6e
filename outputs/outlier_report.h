// The per-volume outlier and spike counts: listing in the log and CSV file beside the VTC.
#pragma once

#include "run/analysis_run.h"

// The CSV file's path for a VTC: its file name with the last three characters replaced by "csv".
// A name too short to lose three characters, or too long for a path buffer, gives none (false).
bool deriveCsvPath(const VTCHeader& vtc, char (&path)[kPathBufferSize]);

void logTemporalOutliers(AnalysisRun& run);
bool writeTemporalOutlierCsv(AnalysisRun& run);
