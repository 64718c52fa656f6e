// Stage 5: statistics of every voxel, map values and per-volume outlier and spike counts.
#pragma once

#include "run/analysis_run.h"

// Allocates the sweep's buffers (false after telling the user when that fails), logs
// "Starting calculations" and fills the enabled maps and the counts.
bool sweepVoxels(AnalysisRun& run);
