// The per-volume outlier and spike counts: listing in the log and CSV file beside the VTC.
#pragma once

#include "run/analysis_run.h"

void logTemporalOutliers(AnalysisRun& run);
bool writeTemporalOutlierCsv(AnalysisRun& run);
