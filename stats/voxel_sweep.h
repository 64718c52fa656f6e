// Stage 5: statistics of every voxel, map values and per-volume outlier and spike counts.
#pragma once

#include "run/analysis_run.h"

// Starts the sweep's workers as soon as the intake knows the VTC's size: where threads start
// ahead (Windows) they come up while the settings are read and the maps made. releaseRun ends
// them. Never ends the run.
bool startSweepWorkers(AnalysisRun& run);

// Allocates the sweep's buffers (false after telling the user when that fails), logs
// "Starting calculations" and fills the enabled maps and the counts.
bool sweepVoxels(AnalysisRun& run);
