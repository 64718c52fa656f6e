// A double of the host for unit tests.
#include "tests/support/host_double.h"

#include <algorithm>
#include <cstring>

namespace {

// Plays the host by pointing entries of the global hostFunctions table at the functions here,
// which answer from the fields of the one live HostDouble. They take no object argument, so they
// reach it through this pointer, set by the constructor and cleared by the destructor. The
// constructor empties the table and installs the log and message box; a test then calls the
// use...() methods for the other entries it needs. Answers are read from the fields at each call,
// so a test may change them between calls.
HostDouble* current = nullptr;

std::int32_t QUALMIRA_HOST_CALL recordLog(const char* text) {
    current->logLines.push_back(text);
    current->events.push_back(std::string("log: ") + text);
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL recordBox(const char* text) {
    current->messageBoxes.push_back(text);
    current->events.push_back(std::string("box: ") + text);
    return 1;
}

// Destroys the maps, so value and name pointers that getMap handed out earlier dangle afterwards.
// createCalls runs on, so failCreateAt counts across deletions.
std::int32_t QUALMIRA_HOST_CALL deleteMaps() {
    current->maps.clear();
    current->note("delete");
    return 1;
}

// The four arguments are only recorded; the new map gets its size from the collection's grid.
std::int32_t QUALMIRA_HOST_CALL createMap(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    current->createCalls += 1;
    std::string call = "create " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                       std::to_string(d);
    current->note(call);
    // The call is already noted and counted here, so a failed create shows in hostCalls and uses
    // up its number, but adds no map.
    if (current->createCalls == current->failCreateAt) return 0;
    current->addPresentMap("");
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL getCollection(NRVMPsHeader* header) {
    current->note("get collection");
    *header = current->collection;
    // The bias makes the reported count differ from what getMap can deliver: with 2 maps and a
    // bias of 1 the header says 3, and index 2 gets null.
    header->mapCount = std::int32_t(current->maps.size()) + current->mapCountBias;
    return 1;
}

float* QUALMIRA_HOST_CALL getMap(std::int32_t index, NRVMPHeader* record) {
    std::string call = "get map " + std::to_string(index);
    current->note(call);
    if (index < 0 || std::size_t(index) >= current->maps.size()) return nullptr;
    DoubleMap& map = *current->maps[std::size_t(index)];
    auto& none = current->noValuesForIndex;
    bool noValues = std::find(none.begin(), none.end(), index) != none.end();
    // A map without values answers null in one of two ways: with the record left untouched, or
    // with it filled as usual.
    if (noValues && current->leaveRecordUnfilledWithoutValues) return nullptr;
    std::memcpy(record, &map.filled, sizeof *record);
    return noValues ? nullptr : map.values.data();
}

std::int32_t QUALMIRA_HOST_CALL setParameters(std::int32_t index, NRVMPHeader* record) {
    std::string call = "set " + std::to_string(index);
    current->note(call);
    if (index < 0 || std::size_t(index) >= current->maps.size()) return 0;
    DoubleMap& map = *current->maps[std::size_t(index)];
    map.handedBack.push_back(*record);
    // The name is taken only if the record still points at this map's own buffer; with another
    // pointer the old name stays. The text must be terminated there, as the buffer's fill holds no
    // zero.
    if (record->nameBuffer == map.nameBuffer.data()) map.name = map.nameBuffer.data();
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL currentVmr(std::int32_t*, std::int32_t*, std::int32_t*) { return current->vtc.vmr; }

std::int16_t* QUALMIRA_HOST_CALL vtcOfVmr(VTCHeader* header) {
    DoubleVtc& vtc = current->vtc;
    // Fields not set below keep this non-zero fill. With fillWholeName that includes the file
    // name, which then has no terminator.
    std::memset(header, 0x5A, sizeof *header);
    header->volumeCount = vtc.volumeCount;
    header->dataLoaded = vtc.dataLoaded;
    std::int32_t* grid = &header->xStart;
    for (int i = 0; i < 7; ++i) grid[i] = vtc.grid[i];
    if (!vtc.fillWholeName) std::strcpy(header->fileName, "/data/s01/run1.vtc");
    if (!vtc.present) return nullptr;
    // data() of an empty vector may be null, which the caller would take for a missing VTC.
    if (vtc.values.empty()) vtc.values.resize(1);
    return vtc.values.data();
}

std::int32_t QUALMIRA_HOST_CALL pluginsPath(char* buffer) {
    // The host writes at most its 260-character buffer.
    const std::string& folder = current->pluginsFolder;
    // A folder of 300 characters is cut to 259, and the terminator goes into buffer[259], the last
    // of the 260.
    std::size_t n = folder.size() < 259 ? folder.size() : 259;
    std::memcpy(buffer, folder.data(), n);
    buffer[n] = '\0';
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL hostVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* patch) {
    *major = current->version.major;
    *minor = current->version.minor;
    *patch = current->version.patch;
    return 1;
}

}  // namespace

// Byte 0 is 0xA5 ^ 3 = 0xA6 and byte 1 is 0xA5 ^ 32 = 0x85. As 29 is odd, no value repeats within
// 256 bytes, so a shifted copy shows.
std::uint8_t doubleRecordByte(std::size_t i) { return std::uint8_t(0xA5 ^ (i * 29 + 3)); }

HostDouble::HostDouble() : saved_(hostFunctions) {
    current = this;
    hostFunctions = HostFunctions{};
    hostFunctions.scLogText = &recordLog;
    hostFunctions.scMessageBox = &recordBox;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&collection);
    // The pattern has to go in before setGrid, which overwrites the grid fields with real numbers.
    for (std::size_t i = 0; i < sizeof collection; ++i) bytes[i] = std::uint8_t(0x3C + i);
    setGrid(0, 10, 0, 10, 0, 10, 1);
}

HostDouble::~HostDouble() {
    hostFunctions = saved_;
    current = nullptr;
}

void HostDouble::useMaps() {
    hostFunctions.scDeleteNRVMPsOfCurrentVMR = &deleteMaps;
    hostFunctions.scCreateNRVMPsForCurrentVMR = &createMap;
    hostFunctions.scGetNRVMPsOfCurrentVMR = &getCollection;
    hostFunctions.scGetNRVMPOfCurrentVMR = &getMap;
    hostFunctions.scSetNRVMPParametersOfCurrentVMR = &setParameters;
}

void HostDouble::useVtc() {
    hostFunctions.scGetCurrentVMR = &currentVmr;
    hostFunctions.scGetVTCOfCurrentVMR = &vtcOfVmr;
}

void HostDouble::usePluginsPath() { hostFunctions.scGetPluginsPath = &pluginsPath; }

void HostDouble::useVersion(HostVersion answer) {
    version = answer;
    hostFunctions.scGetVersionOfSulcora = &hostVersion;
}

void HostDouble::setGrid(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd,
                         std::int32_t zStart, std::int32_t zEnd, std::int32_t resolution) {
    collection.xStart = xStart;
    collection.xEnd = xEnd;
    collection.yStart = yStart;
    collection.yEnd = yEnd;
    collection.zStart = zStart;
    collection.zEnd = zEnd;
    collection.resolution = resolution;
}

// The size comes from the grid as it is now, so setGrid must come first; a later setGrid does not
// resize maps already added. A grid of 0 to 6, 0 to 3 and 0 to 3 at resolution 3 gives 2 * 1 * 1 =
// 2 values.
void HostDouble::addPresentMap(const std::string& name) {
    auto map = std::make_unique<DoubleMap>();
    map->name = name;
    map->nameBuffer.assign(kNameBufferSize, kNameBufferFill);
    std::int32_t step = collection.resolution > 0 ? collection.resolution : 1;
    std::size_t voxels = std::size_t(std::max(0, (collection.xEnd - collection.xStart) / step)) *
                         std::size_t(std::max(0, (collection.yEnd - collection.yStart) / step)) *
                         std::size_t(std::max(0, (collection.zEnd - collection.zStart) / step));
    // At least one value, so that a map always has an array to hand out.
    map->values.assign(voxels > 0 ? voxels : 1, 0.0f);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&map->filled);
    for (std::size_t i = 0; i < sizeof map->filled; ++i) bytes[i] = doubleRecordByte(i);
    // Set after the pattern, which would overwrite it. The buffer belongs to the DoubleMap on the
    // heap, so the pointer stays good when the unique_ptr moves into maps.
    map->filled.nameBuffer = map->nameBuffer.data();
    maps.push_back(std::move(map));
}

void HostDouble::note(const std::string& call) {
    events.push_back("host: " + call);
    hostCalls.push_back(call);
}
