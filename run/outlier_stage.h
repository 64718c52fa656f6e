// The run's outlier report: the listing in the log and the CSV file, each when the settings ask.
#pragma once

#include "run/analysis_run.h"

void logRunOutliers(AnalysisRun& run);
// True when the settings ask for no file; false (after the log line saying why) when it failed.
bool writeRunOutlierCsv(AnalysisRun& run);
