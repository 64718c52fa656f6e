// The parameter table: the settings in force for the run, eleven lines in the host's log.
#include "settings/parameter_table.h"

#include "host/host_functions.h"
#include "text/buffer_sizes.h"
#include "text/line_format.h"
#include "text/number_text.h"

namespace {

// Three characters either way, so that the rows line up as a box.
const char* yesNo(bool value) { return value ? "Yes" : "No "; }

void logSwitch(const char* format, bool value) {
    char line[kLineBufferSize];
    formatLine(line, sizeof line, format, yesNo(value));
    hostFunctions.scLogText(line);
}

void logNumber(const char* format, float value) {
    char number[kLineBufferSize];
    formatFixed1(number, sizeof number, value);
    char line[kLineBufferSize];
    formatLine(line, sizeof line, format, number);
    hostFunctions.scLogText(line);
}

}  // namespace

void logParameterTable(float maxDeviation, float spikeDefinition, bool deletePresentMaps, bool createTsnrMap,
                       bool createOutlierMap, bool createAutocorrMap, bool outliersToLog, bool outliersToCsv,
                       bool addVtcNameToMapNames) {
    hostFunctions.scLogText("===== The following parameters are used =====");
    logSwitch("| Delete Present VMPS: %s                  |", deletePresentMaps);
    logSwitch("| Add VTC Name to VMP Names: %s            |", addVtcNameToMapNames);
    logSwitch("| Create TSNR Map: %s                      |", createTsnrMap);
    logSwitch("| Create Lagged Autocorrelation Map: %s    |", createAutocorrMap);
    logSwitch("| Create Outlier Map: %s                   |", createOutlierMap);
    logNumber("| Maximum Deviation: %s                    |", maxDeviation);
    logNumber("| Spike Definition: %s                     |", spikeDefinition);
    logSwitch("| Write temporal outliers to Logtab: %s    |", outliersToLog);
    logSwitch("| Write temporal outliers to CSV file: %s  |", outliersToCsv);
    hostFunctions.scLogText("=============================================");
}
