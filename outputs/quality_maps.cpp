// Creating, naming and configuring the quality maps in the host.
#include "outputs/quality_maps.h"

#include <cstdint>
#include <cstring>

#include "host/host_functions.h"
#include "outputs/record_text.h"
#include "run/line_format.h"
#include "run/run_memory.h"

namespace {

constexpr std::size_t kTextSize = 256;  // names and messages: 255 characters and the NUL

const char kTsnrTitle[] = "TSNR";
const char kOutlierTitle[] = "Outliers (max stddev)";
const char kAutocorrTitle[] = "1+2 Lagged AutoCorrelation";

const char kAccessFailedPrefix[] = "Failed to get access to the ";
const char kAccessFailedSuffix[] = " VMP";

// The file's name: everything after the last "/" of the path (backslashes are not separators).
// Cut to the buffer; the composed name cuts it further when the whole does not fit.
void fileNamePart(const VTCHeader& vtc, char (&part)[kTextSize]) {
    std::size_t length = recordTextLength(vtc.fileName, sizeof vtc.fileName);
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (vtc.fileName[i] == '/') start = i + 1;
    std::size_t n = length - start < kTextSize - 1 ? length - start : kTextSize - 1;
    std::memcpy(part, vtc.fileName + start, n);
    part[n] = '\0';
}

void composeMapName(const VTCHeader& vtc, const char* title, bool addVtcNameToMapNames, char (&name)[kTextSize]) {
    if (!addVtcNameToMapNames) {
        copyBounded(name, sizeof name, title);
        return;
    }
    char part[kTextSize];
    fileNamePart(vtc, part);
    formatLine(name, sizeof name, "%s of %s", title, part);
}

void reportNoAccess(const char* name) {
    // Cut the name, not the message's end, when the whole would not fit.
    char shortName[kTextSize - (sizeof kAccessFailedPrefix - 1) - (sizeof kAccessFailedSuffix - 1)];
    copyBounded(shortName, sizeof shortName, name);
    char message[kTextSize];
    formatLine(message, sizeof message, "%s%s%s", kAccessFailedPrefix, shortName, kAccessFailedSuffix);
    hostFunctions.scMessageBox(message);
}

std::int32_t voxelsAlong(std::int32_t start, std::int32_t end, std::int32_t resolution) {
    return std::int32_t((std::int64_t(end) - start) / resolution);
}

// The sweep writes dimX·dimY·dimZ values into each map: the maps must have that many voxels
// along each axis. A step below 1 describes no grid the sweep could fill.
bool mapGridMatchesVtc(const AnalysisRun& run) {
    const NRVMPsHeader& m = *run.mapsHeader;
    if (m.resolution < 1) return false;
    return voxelsAlong(m.xStart, m.xEnd, m.resolution) == run.dimX &&
           voxelsAlong(m.yStart, m.yEnd, m.resolution) == run.dimY &&
           voxelsAlong(m.zStart, m.zEnd, m.resolution) == run.dimZ;
}

bool prepareSlot(AnalysisRun& run, QualityMap& map, const char* title, bool enabled) {
    releaseRunBuffer(map.record);
    map.record = nullptr;
    map.enabled = enabled;
    map.title = title;
    map.index = -1;
    map.values = nullptr;
    if (!allocateRunArray(run, &map.record, 1, "map records")) return false;
    std::memset(map.record, 0, sizeof *map.record);
    return true;
}

bool prepareMaps(AnalysisRun& run) {
    releaseRunBuffer(run.mapsHeader);
    run.mapsHeader = nullptr;
    run.mapsHeaderFilled = false;
    if (!allocateRunArray(run, &run.mapsHeader, 1, "map records")) return false;
    std::memset(run.mapsHeader, 0, sizeof *run.mapsHeader);
    const QualitySettings& s = run.settings;
    return prepareSlot(run, run.tsnrMap, kTsnrTitle, s.createTsnrMap) &&
           prepareSlot(run, run.outlierMap, kOutlierTitle, s.createOutlierMap) &&
           prepareSlot(run, run.autocorrMap, kAutocorrTitle, s.createAutocorrMap);
}

void handBackDisplayParameters(QualityMap& map) {
    hostFunctions.scSetNRVMPParametersOfCurrentVMR(map.index, map.record);
}

bool isAppended(const QualityMap& map) { return map.enabled && map.record != nullptr && map.index >= 0; }

}  // namespace

bool createQualityMaps(AnalysisRun& run) {
    // The records come first: a run that cannot hold them leaves the user's maps in place.
    if (!prepareMaps(run)) return false;
    if (run.settings.deletePresentMaps) hostFunctions.scDeleteNRVMPsOfCurrentVMR();
    QualityMap* maps[] = {&run.tsnrMap, &run.outlierMap, &run.autocorrMap};
    for (QualityMap* map : maps) {
        if (!map->enabled) continue;
        if (!addQualityMap(run.vtc, *run.mapsHeader, *map, run.settings.addVtcNameToMapNames)) return false;
        run.mapsHeaderFilled = true;
    }
    // Without a map there is nothing the sweep writes, so no grid to hold against the VTC's.
    if (!run.mapsHeaderFilled) return true;
    if (!mapGridMatchesVtc(run)) {
        hostFunctions.scLogText("Dimensions of VTC and VMP don't match\nUnexpected end of Plugin");
        return false;
    }
    return true;
}

bool addQualityMap(const VTCHeader& vtc, NRVMPsHeader& mapsHeader, QualityMap& map, bool addVtcNameToMapNames) {
    if (hostFunctions.scCreateNRVMPsForCurrentVMR(1, 0, 0, 0) == 0) {
        hostFunctions.scMessageBox("Failed to add VMPs");
        return false;
    }
    char text[kTextSize];
    formatLine(text, sizeof text, "Added the %s VMP", map.title);
    hostFunctions.scLogText(text);

    hostFunctions.scGetNRVMPsOfCurrentVMR(&mapsHeader);
    char name[kTextSize];
    composeMapName(vtc, map.title, addVtcNameToMapNames, name);
    if (mapsHeader.mapCount < 1) {
        // A collection without the appended map: there is no index to reach it by.
        map.index = -1;
        map.values = nullptr;
        reportNoAccess(name);
        return false;
    }
    map.index = mapsHeader.mapCount - 1;

    // A host that gives no values may leave the record unfilled: only a pointer it set is used.
    map.record->nameBuffer = nullptr;
    map.values = hostFunctions.scGetNRVMPOfCurrentVMR(map.index, map.record);
    if (map.record->nameBuffer != nullptr) std::memcpy(map.record->nameBuffer, name, std::strlen(name) + 1);
    hostFunctions.scSetNRVMPParametersOfCurrentVMR(map.index, map.record);
    if (map.values == nullptr) {
        reportNoAccess(name);
        return false;
    }
    return true;
}

void applyMapDisplayParameters(AnalysisRun& run) {
    if (isAppended(run.tsnrMap)) {
        NRVMPHeader& r = *run.tsnrMap.record;
        r.lowerThreshold = 40.0f;
        r.upperThreshold = 200.0f;
        r.optionA = 1;
        r.optionB = 0;
        r.optionC = 0.5f;
        r.optionD = 1;
        handBackDisplayParameters(run.tsnrMap);
    }
    if (isAppended(run.outlierMap)) {
        NRVMPHeader& r = *run.outlierMap.record;
        r.lowerThreshold = run.settings.maxDeviation;
        r.upperThreshold = 8.0f;
        r.optionD = 1;
        handBackDisplayParameters(run.outlierMap);
    }
    if (isAppended(run.autocorrMap)) {
        NRVMPHeader& r = *run.autocorrMap.record;
        r.lowerThreshold = 0.3f;
        r.upperThreshold = 1.0f;
        r.optionD = 1;
        handBackDisplayParameters(run.autocorrMap);
    }
}
