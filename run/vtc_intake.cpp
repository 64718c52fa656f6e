// The intake of the current VMR's VTC: refusals, checked dimensions, the host's values.
#include "run/vtc_intake.h"

#include <cstdint>

#include "host/host_functions.h"
#include "text/line_format.h"
#include "text/message_texts.h"
#include "text/metadata_texts.h"

namespace {

void logLine(AnalysisRun& run) { hostFunctions.scLogText(run.lineBuffer); }

void tellUser(const char* text) { hostFunctions.scMessageBox(text); }

// Steps and bounds the division and the multiplication below can be trusted with.
bool checkGrid(AnalysisRun& run) {
    const VTCHeader& v = run.vtc;
    bool valid = v.resolution >= 1 && v.xEnd >= v.xStart && v.yEnd >= v.yStart && v.zEnd >= v.zStart &&
                 v.volumeCount >= 0;
    if (valid) {
        // An end minus start beyond 32 bits cannot be divided in 32-bit arithmetic either.
        std::int64_t spans[] = {std::int64_t(v.xEnd) - v.xStart, std::int64_t(v.yEnd) - v.yStart,
                                std::int64_t(v.zEnd) - v.zStart};
        for (std::int64_t span : spans) valid = valid && span <= INT32_MAX;
    }
    if (valid) return true;
    formatLine(run.lineBuffer, sizeof run.lineBuffer, message::vtcHeaderInvalid, int(v.resolution), int(v.xStart), int(v.xEnd), int(v.yStart), int(v.yEnd), int(v.zStart),
               int(v.zEnd), int(v.volumeCount));
    tellUser(run.lineBuffer);
    return false;
}

bool computeDimensions(AnalysisRun& run) {
    const VTCHeader& v = run.vtc;
    run.dimX = std::int32_t((std::int64_t(v.xEnd) - v.xStart) / v.resolution);
    run.dimY = std::int32_t((std::int64_t(v.yEnd) - v.yStart) / v.resolution);
    run.dimZ = std::int32_t((std::int64_t(v.zEnd) - v.zStart) / v.resolution);
    run.volumeCount = v.volumeCount;
    std::int64_t slice = std::int64_t(run.dimX) * run.dimY;
    run.sliceSize = slice <= INT32_MAX ? std::int32_t(slice) : 0;
    formatLine(run.lineBuffer, sizeof run.lineBuffer, "VTC dimensions x:%i, y:%i, z:%i, t:%i", int(run.dimX),
               int(run.dimY), int(run.dimZ), int(run.volumeCount));
    logLine(run);
    // Every factor is at most 2^31 - 1, so the product of the first two fits before each test.
    std::int64_t count = slice;
    if (count <= INT32_MAX) count *= run.dimZ;
    if (count <= INT32_MAX) count *= run.volumeCount;
    if (count <= INT32_MAX) {
        run.valueCount = std::int32_t(count);
        return true;
    }
    formatLine(run.lineBuffer, sizeof run.lineBuffer, message::vtcTooLarge, int(INT32_MAX), int(run.dimX), int(run.dimY), int(run.dimZ), int(run.volumeCount));
    tellUser(run.lineBuffer);
    return false;
}

}  // namespace

bool acquireVtc(AnalysisRun& run) {
    formatLine(run.lineBuffer, sizeof run.lineBuffer, "\n** Starting %s **", pluginName);
    logLine(run);
    std::int32_t a = 0, b = 0, c = 0;
    if (hostFunctions.scGetCurrentVMR(&a, &b, &c) == 0) {
        tellUser(message::noVmr);
        return false;
    }
    run.vtcValues = hostFunctions.scGetVTCOfCurrentVMR(&run.vtc);
    // The host may fill the whole name field; the run reads it as text only within the record.
    run.vtc.fileName[sizeof run.vtc.fileName - 1] = '\0';
    if (run.vtcValues == nullptr) {
        tellUser(message::noVtc);
        return false;
    }
    if (run.vtc.dataLoaded == 0) {
        tellUser(message::vtcNotInMemory);
        return false;
    }
    // The sweep reads the host's values where they are: nothing is copied.
    return checkGrid(run) && computeDimensions(run);
}
