// The stand-in host's state and the behaviour of the thirteen entry points the plug-in calls.
#include "hostlib/host_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "hostlib/host_entries.h"
#include "common/json_text.h"
#include "common/no_throw_vector.h"

namespace {

// Counts the terminator: a path of 300 characters is cut to 259 and fills the buffer together with
// its zero byte.
constexpr std::size_t kPluginsPathCapacity = 260;

// What the host fills into a fresh map: values a run must either overwrite or leave alone.
constexpr float kFreshLowerThreshold = 1.25f;
constexpr float kFreshUpperThreshold = 6.5f;
constexpr std::int32_t kFreshOptionA = 3;
constexpr std::uint32_t kFreshOptionB = 0x40490FDBu;
constexpr float kFreshOptionC = 0.75f;
constexpr std::int32_t kFreshOptionD = 0;

// The bytes depend on position and seed alone, so equal seeds give equal blocks. With seed 101 the
// first byte is 0x5A ^ 1112, cut to eight bits: 0x02; the next is 0x27.
void fillPattern(std::uint8_t* bytes, std::size_t count, unsigned seed) {
    for (std::size_t k = 0; k < count; ++k) bytes[k] = std::uint8_t(0x5A ^ (k * 37 + seed * 11 + 1));
}

// Joins the values without blanks: 2, 0, 0 becomes [2,0,0], and a count of zero gives [].
std::string intArray(const std::int32_t* values, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += jsonInt(values[i]);
    }
    return out + "]";
}

}  // namespace

// The zeros go in first, so each early return leaves an unusable grid with no voxels.
void gridDimensions(const HostGrid& g, std::int32_t dims[3]) {
    dims[0] = dims[1] = dims[2] = 0;
    if (g.resolution < 1) return;
    // Widened before subtracting, because the distance between two extreme 32-bit bounds does not
    // fit in 32 bits.
    std::int64_t spans[3] = {std::int64_t(g.xEnd) - g.xStart, std::int64_t(g.yEnd) - g.yStart,
                             std::int64_t(g.zEnd) - g.zStart};
    std::int64_t d[3];
    std::int64_t product = 1;
    for (int i = 0; i < 3; ++i) {
        if (spans[i] < 0) return;
        // A last partial step is dropped: a span of 10 at resolution 3 gives 3 voxels.
        d[i] = spans[i] / g.resolution;
        // Checking the factor before multiplying keeps the product in range: both are at most 2^30
        // here, so it cannot pass 2^60.
        if (d[i] > kHostMaxValues) return;
        product *= d[i];
        if (product > kHostMaxValues) return;
    }
    // Written only after all three axes have passed, so the caller never sees a partly filled
    // result.
    for (int i = 0; i < 3; ++i) dims[i] = std::int32_t(d[i]);
}

HostGrid vtcGridOf(const VTCHeader& h) {
    return HostGrid{h.xStart, h.xEnd, h.yStart, h.yEnd, h.zStart, h.zEnd, h.resolution};
}

// The seven grid fields, which the VTC's and the maps' records hold in the same order and meaning.
template <typename Record>
void putGrid(const HostGrid& g, Record& record) {
    record.xStart = g.xStart;
    record.xEnd = g.xEnd;
    record.yStart = g.yStart;
    record.yEnd = g.yEnd;
    record.zStart = g.zStart;
    record.zEnd = g.zEnd;
    record.resolution = g.resolution;
}

HostModel::HostModel() = default;

// The entry points reach the model through a plain pointer. Clearing it makes later calls return
// their fallback instead of using a destroyed object.
HostModel::~HostModel() {
    if (currentHostModel() == this) setCurrentHostModel(nullptr);
}

bool HostModel::configure(VtcVolume volume, const HostScenario& scenario) {
    // The command calls this across the library's boundary: nothing may escape it.
    try {
        return configureModel(std::move(volume), scenario);
    } catch (...) {
        // Reached when a string or container could not get memory, for example. The model may then
        // be partly filled.
        return false;
    }
}

// Replaces the scenario, volume, header and maps. The transcript, log lines, message boxes and
// counters are not reset, so a second call continues them.
bool HostModel::configureModel(VtcVolume volume, const HostScenario& scenario) {
    scenario_ = scenario;
    // The values are set aside while geometry_ is copied, so that this copy carries only the
    // dimensions and source and the large array is not duplicated. They go back into volume_
    // afterwards.
    VtcValues values = std::move(volume.values);
    volume.values.clear();
    geometry_ = volume;
    volume_ = std::move(volume);
    volume_.values = std::move(values);
    // Unlike deleteNrVmps, this frees the maps, so value pointers handed out for them earlier are
    // no longer valid.
    maps_.clear();
    std::memset(&vtcHeader_, 0, sizeof vtcHeader_);
    fillPattern(vtcHeader_.reserved0, sizeof vtcHeader_.reserved0, 101);
    fillPattern(vtcHeader_.reserved12, sizeof vtcHeader_.reserved12, 102);
    vtcHeader_.volumeCount = volume_.nt;
    vtcHeader_.dataLoaded = scenario_.vtcLoaded ? 1 : 0;
    // The default grid starts at zero with three units per voxel, so gridDimensions gives back the
    // volume's own size: nx = 58 makes xEnd 174, and 174 / 3 is 58.
    HostGrid g = scenario_.customVtcGrid ? scenario_.vtcGrid
                                         : HostGrid{0, volume_.nx * 3, 0, volume_.ny * 3, 0, volume_.nz * 3, 3};
    putGrid(g, vtcHeader_);
    std::string fileName = scenario_.vtcFileName;
    if (fileName.empty()) fileName = scenario_.outputFolder + "/" + volume_.sourceName + ".vtc";
    // One byte is kept for the terminator; a longer name is cut.
    std::size_t n = std::min(fileName.size(), sizeof vtcHeader_.fileName - 1);
    std::memcpy(vtcHeader_.fileName, fileName.data(), n);
    vtcHeader_.fileName[n] = '\0';

    // A header that claims more values than the volume holds still gets them (zeros), so that a
    // plug-in trusting the header reads only host memory.
    std::int32_t dims[3];
    gridDimensions(g, dims);
    // A negative volume count is taken as zero. The three dimensions multiply to at most 2^30, so
    // the product with a 32-bit count still fits in 64 bits.
    std::int64_t claimed = std::int64_t(dims[0]) * dims[1] * dims[2] * (volume_.nt > 0 ? volume_.nt : 0);
    std::size_t wanted = volume_.values.size();
    // The array only ever grows. A 10 x 10 x 10 grid with 5 volumes claims 5000 values, so a
    // volume holding 4000 gets 1000 zeros more. A claim above kHostMaxValues does not change the
    // size.
    if (claimed <= kHostMaxValues && std::size_t(claimed) > wanted) wanted = std::size_t(claimed);
    if (wanted == 0) wanted = 1;  // the value pointer is never null while a VTC is linked
    if (volume_.values.size() < wanted && !resizeNoThrow(volume_.values, wanted, std::int16_t(0))) return false;

    // The maps come after the header, because appendMap takes its grid from there unless the
    // scenario sets its own.
    for (int i = 0; i < scenario_.presentMaps; ++i) {
        std::string name = "Present map " + std::to_string(i + 1);
        if (appendMap(name.c_str()) == nullptr) return false;
    }
    return true;
}

// Follows the VTC header by default, so it has a usable grid only once configureModel has filled
// that header.
HostGrid HostModel::mapGrid() const {
    return scenario_.customMapGrid ? scenario_.mapGrid : vtcGridOf(vtcHeader_);
}

// The map joins maps_ only when it is complete. On a failed allocation the unique_ptr frees it,
// and neither the collection nor mapsMade_ changes.
HostMap* HostModel::appendMap(const char* initialName) {
    std::unique_ptr<HostMap> map(new (std::nothrow) HostMap);
    if (map == nullptr) return nullptr;
    std::memset(map->nameBuffer, 0, kHostNameCapacity);
    std::memset(map->nameBuffer + kHostNameCapacity, kHostNameGuardByte, kHostNameGuard);
    // Limited to the name's capacity without the guard, so a long name is cut to 255 characters
    // and the guard bytes stay as set.
    std::snprintf(map->nameBuffer, kHostNameCapacity, "%s", initialName);
    map->name = map->nameBuffer;
    map->lowerThreshold = kFreshLowerThreshold;
    map->upperThreshold = kFreshUpperThreshold;
    map->optionA = kFreshOptionA;
    map->optionB = kFreshOptionB;
    map->optionC = kFreshOptionC;
    map->optionD = kFreshOptionD;
    // Seeded with the number of maps made so far, deleted ones included, so a map recreated at the
    // same index gets another pattern. The pristine copy is not written again, while
    // setNrVmpParameters overwrites the other; comparing the two shows whether a caller changed
    // these bytes.
    fillPattern(map->pristineReserved, kMapReservedBytes, unsigned(mapsMade_));
    std::memcpy(map->reserved, map->pristineReserved, kMapReservedBytes);
    map->grid = mapGrid();
    gridDimensions(map->grid, map->dims);
    std::size_t voxels = std::size_t(map->dims[0]) * map->dims[1] * map->dims[2];
    // A grid without voxels still gets one value, so that the pointer given out by getNrVmp is not
    // null for lack of elements.
    if (!resizeNoThrow(map->values, voxels == 0 ? 1 : voxels, scenario_.mapFill)) return nullptr;
    ++mapsMade_;
    maps_.push_back(std::move(map));
    // Each map has its own allocation, so this address holds even when maps_ grows and moves its
    // pointers.
    return maps_.back().get();
}

// The time is that of recording, not of entry: for a creation it includes the allocation of the
// map. An exception from here reaches the entry point's guard, which marks the model as faulted.
void HostModel::record(const char* entry, std::vector<std::string> args, std::string result, std::string out) {
    std::int64_t nanoseconds = -1;
    if (timed_)
        nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                           callClockStart_)
                          .count();
    transcript_.push_back(
        TranscriptCall{currentRun_, entry, std::move(args), std::move(result), std::move(out), nanoseconds});
}

// A null output is skipped and the call still succeeds; the transcript holds all three numbers
// either way.
std::int32_t HostModel::getVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* patch) {
    if (major != nullptr) *major = scenario_.version[0];
    if (minor != nullptr) *minor = scenario_.version[1];
    if (patch != nullptr) *patch = scenario_.version[2];
    record("scGetVersionOfSulcora", {jsonPointer(major), jsonPointer(minor), jsonPointer(patch)}, "1",
           intArray(scenario_.version, 3));
    return 1;
}

std::int32_t HostModel::getPluginsPath(char* buffer) {
    std::string written;
    if (buffer != nullptr) {
        // The host writes at most what the buffer holds, cut and terminated.
        written = scenario_.pluginsPath.substr(0, kPluginsPathCapacity - 1);
        std::memcpy(buffer, written.c_str(), written.size() + 1);
    }
    record("scGetPluginsPath", {jsonPointer(buffer)}, buffer != nullptr ? "1" : "0",
           buffer != nullptr ? jsonText(written) : std::string());
    return buffer != nullptr ? 1 : 0;
}

std::int32_t HostModel::showLogTab() {
    ++logTabShows_;
    record("scShowLogTab", {}, "1");
    return 1;
}

// Recorded before the null check, so that refused calls show in the transcript too. The line is
// stored as a copy, and the caller may reuse its buffer after the return.
std::int32_t HostModel::logText(const char* text) {
    record("scLogText", {jsonTextOrNull(text)}, text != nullptr ? "1" : "0");
    if (text == nullptr) return 0;
    logLines_.push_back(text);
    return 1;
}

// Keeps the text and returns at once; nothing waits for a user.
std::int32_t HostModel::messageBox(const char* text) {
    record("scMessageBox", {jsonTextOrNull(text)}, text != nullptr ? "1" : "0");
    if (text == nullptr) return 0;
    messageBoxes_.push_back(text);
    if (echoBoxes_) std::fprintf(stderr, "Sulcora message box:\n%s\n", text);
    return 1;
}

std::int32_t HostModel::updateActiveWindow() {
    ++redraws_;
    record("scUpdateActiveWindow", {}, "1");
    return 1;
}

// Without a VMR the outputs are left untouched.
std::int32_t HostModel::getCurrentVmr(std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    std::vector<std::string> args = {jsonPointer(a), jsonPointer(b), jsonPointer(c)};
    if (!scenario_.vmrPresent) {
        record("scGetCurrentVMR", std::move(args), "0");
        return 0;
    }
    // The anatomical volume's size; the plug-in does not read it.
    std::int32_t size[3] = {256, 256, 256};
    if (a != nullptr) *a = size[0];
    if (b != nullptr) *b = size[1];
    if (c != nullptr) *c = size[2];
    record("scGetCurrentVMR", std::move(args), "1", intArray(size, 3));
    return 1;
}

std::int16_t* HostModel::getVtcOfCurrentVmr(VTCHeader* header) {
    // vtcLoaded plays no part here: an unloaded VTC shows only in the header's dataLoaded field.
    bool linked = scenario_.vmrPresent && scenario_.vtcPresent && header != nullptr;
    std::int16_t* values = nullptr;
    if (linked) {
        std::memcpy(header, &vtcHeader_, sizeof vtcHeader_);
        // This is the model's own array, not a copy, so anything written through the pointer
        // changes volume_.
        values = volume_.values.data();
    }
    record("scGetVTCOfCurrentVMR", {jsonPointer(header)}, jsonPointer(values));
    return values;
}

// Succeeds on an empty collection as well. Only calls made while a VMR is present are counted.
std::int32_t HostModel::deleteNrVmps() {
    if (!scenario_.vmrPresent) {
        record("scDeleteNRVMPsOfCurrentVMR", {}, "0");
        return 0;
    }
    ++deletes_;
    // Ownership has to move before the clear, which would otherwise free values a caller may still
    // point to. The memory held therefore grows with each deletion of existing maps.
    for (auto& map : maps_) deletedMaps_.push_back(std::move(map));
    maps_.clear();
    record("scDeleteNRVMPsOfCurrentVMR", {}, "1");
    return 1;
}

// Each call adds one map at the end of the collection; the four arguments are only recorded.
std::int32_t HostModel::createNrVmps(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    std::vector<std::string> args = {jsonInt(a), jsonInt(b), jsonInt(c), jsonInt(d)};
    // Counted before the outcome is known, so refused calls count too: with failCreateAt 2 the
    // second call fails and a third can succeed. The map is appended in the last condition, so a
    // call refused by the scenario makes none.
    ++creates_;
    // A host without the memory for another map refuses it as it refuses any other creation.
    bool refused = !scenario_.vmrPresent || creates_ == scenario_.failCreateAt || appendMap("Untitled") == nullptr;
    record("scCreateNRVMPsForCurrentVMR", std::move(args), refused ? "0" : "1");
    return refused ? 0 : 1;
}

// Describes the collection as it stands now. The grid is given even when there are no maps.
std::int32_t HostModel::getNrVmps(NRVMPsHeader* header) {
    if (!scenario_.vmrPresent || header == nullptr) {
        record("scGetNRVMPsOfCurrentVMR", {jsonPointer(header)}, "0");
        return 0;
    }
    std::memset(header, 0, sizeof *header);
    header->mapCount = std::int32_t(maps_.size());
    fillPattern(header->reserved4, sizeof header->reserved4, 201);
    fillPattern(header->reserved372, sizeof header->reserved372, 202);
    HostGrid g = mapGrid();
    putGrid(g, *header);
    record("scGetNRVMPsOfCurrentVMR", {jsonPointer(header)}, "1",
           "{\"mapCount\":" + jsonInt(header->mapCount) + "}");
    return 1;
}

// Has three outcomes for a known index: record and values; a filled record with a null return, for
// noValuesForIndex; or an untouched record with a null return, when leaveRecordUnfilled is set as
// well.
float* HostModel::getNrVmp(std::int32_t index, NRVMPHeader* record) {
    std::vector<std::string> args = {jsonInt(index), jsonPointer(record)};
    bool known = scenario_.vmrPresent && record != nullptr && index >= 0 && std::size_t(index) < maps_.size();
    bool withholdValues = index == scenario_.noValuesForIndex;
    bool fill = known && !(withholdValues && scenario_.leaveRecordUnfilled);
    float* values = nullptr;
    if (fill) {
        HostMap& map = *maps_[std::size_t(index)];
        // The host's own buffer is handed out, so the caller edits the name in place.
        // setNrVmpParameters later compares this very address and takes the new name from it.
        record->nameBuffer = map.nameBuffer;
        const std::uint8_t* r = map.reserved;
        // The record's four reserved blocks lie end to end in the map, at 0, 4, 28 and 60, and
        // fill its 68 bytes. setNrVmpParameters must use the same split, or unchanged bytes would
        // come back altered.
        std::memcpy(record->reserved4, r, 4);
        std::memcpy(record->reserved16, r + 4, 24);
        std::memcpy(record->reserved44, r + 28, 32);
        std::memcpy(record->reserved84, r + 60, 8);
        record->lowerThreshold = map.lowerThreshold;
        record->upperThreshold = map.upperThreshold;
        record->optionA = map.optionA;
        record->optionB = map.optionB;
        record->optionC = map.optionC;
        record->optionD = map.optionD;
        if (!withholdValues) values = map.values.data();
    }
    // The parameter named record hides the method, hence the explicit this.
    this->record("scGetNRVMPOfCurrentVMR", std::move(args), jsonPointer(values),
                 "{\"filled\":" + jsonBool(fill) + "}");
    return values;
}

// Takes the whole record over, so a caller has to get it with getNrVmp first and change only the
// fields it means to change.
std::int32_t HostModel::setNrVmpParameters(std::int32_t index, const NRVMPHeader* rec) {
    bool known = scenario_.vmrPresent && rec != nullptr && index >= 0 && std::size_t(index) < maps_.size();
    if (!known) {
        record("scSetNRVMPParametersOfCurrentVMR", {jsonInt(index), jsonPointer(rec)}, "0");
        return 0;
    }
    HostMap& map = *maps_[std::size_t(index)];
    std::string pointer;
    if (rec->nameBuffer == map.nameBuffer) {
        pointer = "\"host\"";
        // The guard starts right after the 256 name bytes, so a write that ran past the capacity
        // shows as a changed byte here.
        const unsigned char* guard = reinterpret_cast<const unsigned char*>(map.nameBuffer + kHostNameCapacity);
        bool guardIntact = true;
        for (std::size_t k = 0; k < kHostNameGuard; ++k) guardIntact = guardIntact && guard[k] == kHostNameGuardByte;
        if (!guardIntact) {
            ++map.nameOverruns;
            // Restored so that the next call counts only a new overrun and not this one again.
            std::memset(map.nameBuffer + kHostNameCapacity, kHostNameGuardByte, kHostNameGuard);
        }
        const void* end = std::memchr(map.nameBuffer, '\0', kHostNameCapacity);
        // Without a terminator all 256 bytes become the name; the search never goes on into the
        // guard.
        std::size_t length = end != nullptr ? std::size_t(static_cast<const char*>(end) - map.nameBuffer)
                                            : kHostNameCapacity;
        if (end == nullptr) ++map.unterminatedNames;
        map.name.assign(map.nameBuffer, length);
    } else {
        // A pointer the host did not hand out is never read.
        pointer = rec->nameBuffer == nullptr ? "null" : "\"foreign\"";
        // A null pointer counts as well. The map keeps its former name, but the other fields of
        // the record are still taken.
        ++map.foreignNamePointers;
    }
    map.lowerThreshold = rec->lowerThreshold;
    map.upperThreshold = rec->upperThreshold;
    map.optionA = rec->optionA;
    map.optionB = rec->optionB;
    map.optionC = rec->optionC;
    map.optionD = rec->optionD;
    // Stored as received, so that the next getNrVmp returns them; pristineReserved keeps the bytes
    // from creation.
    std::uint8_t* r = map.reserved;
    std::memcpy(r, rec->reserved4, 4);
    std::memcpy(r + 4, rec->reserved16, 24);
    std::memcpy(r + 28, rec->reserved44, 32);
    std::memcpy(r + 60, rec->reserved84, 8);
    ++map.parameterSets;
    // The transcript gets the record's contents in place of its address, because the caller may
    // change the record afterwards. The name is the one the host now holds, which after a foreign
    // pointer is still the former one.
    std::string fields = "{\"nameBuffer\":" + pointer + ",\"name\":" + jsonText(map.name) +
                         ",\"lowerThreshold\":" + jsonFloat(map.lowerThreshold) +
                         ",\"upperThreshold\":" + jsonFloat(map.upperThreshold) + ",\"optionA\":" +
                         jsonInt(map.optionA) + ",\"optionB\":" + jsonInt(map.optionB) + ",\"optionC\":" +
                         jsonFloat(map.optionC) + ",\"optionD\":" + jsonInt(map.optionD) + "}";
    record("scSetNRVMPParametersOfCurrentVMR", {jsonInt(index), fields}, "1");
    return 1;
}

// Leaves only a transcript entry with no arguments, since the exported stubs take none; the zero
// it returns is the same as their fallback.
std::int32_t HostModel::stub(const char* entry) {
    record(entry, {}, "0");
    return 0;
}
