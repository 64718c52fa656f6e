// The run's outlier report: the listing in the log and the CSV file, each when the settings ask.
#include "run/outlier_stage.h"

#include "outputs/outlier_report.h"

namespace {

OutlierCounts countsOf(const AnalysisRun& run) { return {run.outlierCounts, run.spikeCounts, run.volumeCount}; }

}  // namespace

void logRunOutliers(AnalysisRun& run) {
    if (run.settings.outliersToLog) logTemporalOutliers(countsOf(run));
}

bool writeRunOutlierCsv(AnalysisRun& run) {
    if (!run.settings.outliersToCsv) return true;
    return writeTemporalOutlierCsv(*run.files, run.vtc, countsOf(run), run.settings.maxDeviation,
                                   run.settings.spikeDefinition);
}
