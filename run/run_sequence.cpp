// The run: the seven stages of one analysis in their fixed order.
#include "run/run_sequence.h"

#include <cstring>
#include <type_traits>

#include "host/host_functions.h"
#include "platform/fp_environment.h"
#include "run/map_stage.h"
#include "run/outlier_stage.h"
#include "run/parameter_location.h"
#include "run/run_memory.h"
#include "run/sweep_stage.h"
#include "run/vtc_intake.h"
#include "settings/parameter_file.h"
#include "text/line_format.h"
#include "text/message_texts.h"

// All zero bits is a valid empty run only for a record without constructors or owners.
static_assert(std::is_trivially_copyable<AnalysisRun>::value && std::is_standard_layout<AnalysisRun>::value,
              "initAnalysisRun clears the run with memset");

void initAnalysisRun(AnalysisRun& run) {
    std::memset(&run, 0, sizeof run);
    run.settings = defaultQualitySettings();
    run.files = &systemFileCalls();
}

namespace {

// A host that lacks one of the entries a run calls cannot be served without calling through
// null; refuse before anything else is asked of it.
bool requireCalledEntries(AnalysisRun& run) {
    const char* missing = firstMissingCalledEntry();
    if (missing == nullptr) return true;
    if (hostFunctions.scMessageBox != nullptr) {
        formatLine(run.lineBuffer, sizeof run.lineBuffer, message::hostFunctionMissing, missing);
        hostFunctions.scMessageBox(run.lineBuffer);
    }
    return false;
}

bool startRun(AnalysisRun& run) {
    if (hostFunctions.scShowLogTab != nullptr) hostFunctions.scShowLogTab();
    run.settings = defaultQualitySettings();
    if (!passVersionGate(message::hostTooOld)) return false;
    return requireCalledEntries(run);
}

bool readSettings(AnalysisRun& run) {
    // A folder path that leaves no room for the file name reads as a missing file: the empty path
    // opens nothing, so the reader reports it and logs the defaults.
    locateParameterFile(run);
    readParameterFile(*run.files, run.parameterFilePath, run.settings);
    return true;
}

bool reportOutliers(AnalysisRun& run) {
    logRunOutliers(run);
    return writeRunOutlierCsv(run);
}

}  // namespace

bool runAnalysis(AnalysisRun& run) {
    bool completed = startRun(run) && acquireVtc(run) && startSweepWorkers(run) && readSettings(run) &&
                     createRunMaps(run) && sweepVoxels(run) && reportOutliers(run);
    if (!completed) {
        releaseRun(run);
        return false;
    }
    applyRunMapDisplayParameters(run);
    finishRun(run);
    return true;
}

bool executeRun() {
    if (!bindHostFunctions()) return false;
    SavedFpEnvironment savedFp = enterRunFpEnvironment();
    AnalysisRun run;
    initAnalysisRun(run);
    bool completed = runAnalysis(run);
    restoreFpEnvironment(savedFp);
    return completed;
}

void finishRun(AnalysisRun& run) {
    hostFunctions.scUpdateActiveWindow();
    releaseRun(run);
    hostFunctions.scLogText("Plugin Successfully completed");
}

void releaseRun(AnalysisRun& run) {
    // First: no worker may outlive the buffers it works on, nor the run.
    endWorkerCrew(run.sweepCrew);
    releaseRunBuffer(run.timeCourse);
    run.timeCourse = nullptr;
    releaseRunBuffer(run.outlierCounts);
    run.outlierCounts = nullptr;
    releaseRunBuffer(run.spikeCounts);
    run.spikeCounts = nullptr;
    releaseRunMaps(run);
}
