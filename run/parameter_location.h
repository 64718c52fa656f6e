// Where the parameter file lies: the host's plug-in folder, before the settings are read.
#pragma once

#include "run/analysis_run.h"

// Builds and logs parameterFilePath; false when the plug-in folder path leaves no room for the
// file name (the run then goes on with the defaults).
bool locateParameterFile(AnalysisRun& run);
