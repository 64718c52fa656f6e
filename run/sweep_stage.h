// The run's sweep: its buffers, its workers and the pass that fills the maps and the counts.
#pragma once

#include "run/analysis_run.h"

// Starts the sweep's workers as soon as the intake knows the VTC's size: where threads start
// ahead (Windows) they come up while the settings are read and the maps made. releaseRun ends
// them. Never ends the run.
bool startSweepWorkers(AnalysisRun& run);

// Allocates the sweep's buffers (false after telling the user when that fails), logs
// "Starting calculations" and fills the enabled maps and the counts.
bool sweepVoxels(AnalysisRun& run);
