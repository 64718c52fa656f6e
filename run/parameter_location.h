// Stage 3's first step: where the parameter file lies.
#pragma once

#include "run/analysis_run.h"

// Builds and logs parameterFilePath; false when the plug-in folder path leaves no room for the
// file name (the run then goes on with the defaults).
bool locateParameterFile(AnalysisRun& run);
