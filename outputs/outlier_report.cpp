// The per-volume outlier and spike counts: listing in the log and CSV file beside the VTC.
#include "outputs/outlier_report.h"

#include <cstdint>
#include <cstring>

#include "host/host_functions.h"
#include "platform/file_io.h"
#include "text/line_format.h"
#include "text/message_texts.h"
#include "text/number_text.h"
#include "text/record_text.h"

namespace {

// One line, handed to the system at once: nothing waits in a buffer of the plug-in's own. The line
// ends are written as CR LF by the plug-in itself, on every platform.
bool writeLine(OpenedFile& file, const char* line) { return writeFile(file, line, std::strlen(line)); }

bool writeHeader(OpenedFile& file, float maxDeviation, float spikeDefinition) {
    char deviation[32];
    char spike[32];
    formatGeneral6(deviation, sizeof deviation, double(maxDeviation));
    formatGeneral6(spike, sizeof spike, double(spikeDefinition));
    char line[128];
    formatLine(line, sizeof line, "Volume, Outliers (stddev>%s), Spikes (stddev:%s)\r\n", deviation, spike);
    return writeLine(file, line);
}

bool writeVolumes(OpenedFile& file, const OutlierCounts& counts) {
    if (counts.outlierCounts == nullptr || counts.spikeCounts == nullptr) return true;
    char line[64];
    for (std::int32_t v = 1; v <= counts.volumeCount; ++v) {
        formatLine(line, sizeof line, "%i,%i,%i\r\n", int(v), int(counts.outlierCounts[v - 1]),
                   int(counts.spikeCounts[v - 1]));
        if (!writeLine(file, line)) return false;
    }
    return true;
}

}  // namespace

bool deriveCsvPath(const VTCHeader& vtc, char (&path)[kPathBufferSize]) {
    std::size_t length = recordTextLength(vtc.fileName, sizeof vtc.fileName);
    if (length < 3 || length >= sizeof path) return false;
    std::memcpy(path, vtc.fileName, length - 3);
    std::memcpy(path + length - 3, "csv", 4);
    return true;
}

void logTemporalOutliers(const OutlierCounts& counts) {
    hostFunctions.scLogText("Number of deviating voxels (std>4) per volume");
    if (counts.outlierCounts == nullptr || counts.spikeCounts == nullptr) return;
    char line[kLineBufferSize];
    for (std::int32_t v = 1; v <= counts.volumeCount; ++v) {
        formatLine(line, sizeof line, "Volume %3i: %5i, of which %5i spikes", int(v), int(counts.outlierCounts[v - 1]),
                   int(counts.spikeCounts[v - 1]));
        hostFunctions.scLogText(line);
    }
}

bool writeTemporalOutlierCsv(const FileCalls& files, const VTCHeader& vtc, const OutlierCounts& counts,
                             float maxDeviation, float spikeDefinition) {
    char csvFilePath[kPathBufferSize];
    // Other programs may read or write the file meanwhile; an existing file is emptied.
    OpenedFile file;
    if (!deriveCsvPath(vtc, csvFilePath) || !openFile(file, files, csvFilePath, FileOpening::kReplacing)) {
        hostFunctions.scLogText(message::csvOpenFailed);
        return false;
    }
    bool written = writeHeader(file, maxDeviation, spikeDefinition) && writeVolumes(file, counts);
    // Every line is with the system already, but it may report a deferred failure only at the close.
    bool closed = closeFile(file);
    if (!written || !closed) {
        hostFunctions.scLogText(message::csvWriteFailed);
        return false;
    }
    // A path too long for the line is cut at its end.
    char line[kLineBufferSize];
    formatLine(line, sizeof line, "The outlier data was saved to: \n%s", csvFilePath);
    hostFunctions.scLogText(line);
    return true;
}
