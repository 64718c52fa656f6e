// Creating, naming and configuring the quality maps in the host.
#include "outputs/quality_maps.h"

#include <cstdint>
#include <cstring>

#include "host/host_functions.h"
#include "outputs/map_kinds.h"
#include "text/buffer_sizes.h"
#include "text/line_format.h"
#include "text/message_texts.h"
#include "text/record_text.h"

namespace {

// The file's name: everything after the last "/" of the path (backslashes are not separators).
// Cut to the buffer; the composed name cuts it further when the whole does not fit.
void fileNamePart(const VTCHeader& vtc, char (&part)[kLineBufferSize]) {
    std::size_t length = recordTextLength(vtc.fileName, sizeof vtc.fileName);
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i)
        if (vtc.fileName[i] == '/') start = i + 1;
    std::size_t n = length - start < kLineBufferSize - 1 ? length - start : kLineBufferSize - 1;
    std::memcpy(part, vtc.fileName + start, n);
    part[n] = '\0';
}

void composeMapName(const VTCHeader& vtc, const char* title, bool addVtcNameToMapNames, char (&name)[kLineBufferSize]) {
    if (!addVtcNameToMapNames) {
        copyBounded(name, sizeof name, title);
        return;
    }
    char part[kLineBufferSize];
    fileNamePart(vtc, part);
    formatLine(name, sizeof name, "%s of %s", title, part);
}

void reportNoAccess(const char* name) {
    // Cut the name, not the message's end, when the whole would not fit ("%s" takes no room).
    char shortName[kLineBufferSize - (sizeof message::mapNotReached - 1 - 2)];
    copyBounded(shortName, sizeof shortName, name);
    char text[kLineBufferSize];
    formatLine(text, sizeof text, message::mapNotReached, shortName);
    hostFunctions.scMessageBox(text);
}

std::int32_t voxelsAlong(std::int32_t start, std::int32_t end, std::int32_t resolution) {
    return std::int32_t((std::int64_t(end) - start) / resolution);
}

// The sweep writes dimX·dimY·dimZ values into each map: the maps must have that many voxels
// along each axis. A step below 1 describes no grid the sweep could fill.
bool mapGridMatchesVtc(const NRVMPsHeader& m, const MapGrid& grid) {
    if (m.resolution < 1) return false;
    return voxelsAlong(m.xStart, m.xEnd, m.resolution) == grid.dimX &&
           voxelsAlong(m.yStart, m.yEnd, m.resolution) == grid.dimY &&
           voxelsAlong(m.zStart, m.zEnd, m.resolution) == grid.dimZ;
}

void prepareSlot(QualityMapSet& maps, const MapKind& kind, const QualityMapRequest& request) {
    QualityMap& map = maps.*kind.slot;
    map.enabled = request.*kind.enabledBy;
    map.title = kind.title;
    map.index = -1;
    map.values = nullptr;
    std::memset(map.record, 0, sizeof *map.record);
}

void prepareMaps(QualityMapSet& maps, const QualityMapRequest& request) {
    maps.mapsHeaderFilled = false;
    std::memset(maps.mapsHeader, 0, sizeof *maps.mapsHeader);
    for (std::size_t i = 0; i < mapKindCount(); ++i) prepareSlot(maps, mapKindAt(i), request);
}

// Only the fields the kind gives a value for; every other byte stays as the host filled it.
void writeDisplayParameters(const MapKind& kind, float maxDeviation, NRVMPHeader& r) {
    r.lowerThreshold = kind.lowerThresholdIsMaxDeviation ? maxDeviation : kind.lowerThreshold;
    r.upperThreshold = kind.upperThreshold;
    if (kind.writesOptionsAbc) {
        r.optionA = kind.optionA;
        r.optionB = kind.optionB;
        r.optionC = kind.optionC;
    }
    r.optionD = kind.optionD;
}

bool isAppended(const QualityMap& map) { return map.enabled && map.record != nullptr && map.index >= 0; }

}  // namespace

bool createQualityMaps(QualityMapSet& maps, const VTCHeader& vtc, const MapGrid& grid,
                       const QualityMapRequest& request) {
    prepareMaps(maps, request);
    if (request.deletePresentMaps) hostFunctions.scDeleteNRVMPsOfCurrentVMR();
    for (std::size_t i = 0; i < mapKindCount(); ++i) {
        QualityMap& map = maps.*mapKindAt(i).slot;
        if (!map.enabled) continue;
        if (!addQualityMap(vtc, *maps.mapsHeader, map, request.addVtcNameToMapNames)) return false;
        maps.mapsHeaderFilled = true;
    }
    // Without a map there is nothing the sweep writes, so no grid to hold against the VTC's.
    if (!maps.mapsHeaderFilled) return true;
    if (!mapGridMatchesVtc(*maps.mapsHeader, grid)) {
        hostFunctions.scLogText(message::gridMismatch);
        return false;
    }
    return true;
}

bool addQualityMap(const VTCHeader& vtc, NRVMPsHeader& mapsHeader, QualityMap& map, bool addVtcNameToMapNames) {
    if (hostFunctions.scCreateNRVMPsForCurrentVMR(1, 0, 0, 0) == 0) {
        hostFunctions.scMessageBox(message::mapNotAdded);
        return false;
    }
    char text[kLineBufferSize];
    formatLine(text, sizeof text, "Added the %s VMP", map.title);
    hostFunctions.scLogText(text);

    hostFunctions.scGetNRVMPsOfCurrentVMR(&mapsHeader);
    char name[kLineBufferSize];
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

void applyMapDisplayParameters(QualityMapSet& maps, float maxDeviation) {
    for (std::size_t i = 0; i < mapKindCount(); ++i) {
        const MapKind& kind = mapKindAt(i);
        QualityMap& map = maps.*kind.slot;
        if (!isAppended(map)) continue;
        writeDisplayParameters(kind, maxDeviation, *map.record);
        hostFunctions.scSetNRVMPParametersOfCurrentVMR(map.index, map.record);
    }
}
