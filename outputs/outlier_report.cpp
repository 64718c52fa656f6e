// The per-volume outlier report. (Not yet implemented.)
#include "outputs/outlier_report.h"

void logTemporalOutliers(AnalysisRun&) {}
bool writeTemporalOutlierCsv(AnalysisRun&) { return true; }
