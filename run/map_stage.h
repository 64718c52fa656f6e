// The run's maps: their records held for the run, then appended, later given display parameters.
#pragma once

#include "run/analysis_run.h"

// Holds the collection record and one record per map kind (false after telling the user when
// that fails, before any map is touched), then appends the maps the settings ask for.
bool createRunMaps(AnalysisRun& run);

// The appended maps' display thresholds and options, handed back to the host.
void applyRunMapDisplayParameters(AnalysisRun& run);

// Releases the records; the maps stay the host's.
void releaseRunMaps(AnalysisRun& run);
