// An in-process host for map unit tests.
#include "tests/support/fake_map_host.h"

#include <algorithm>
#include <cstring>

namespace {

// Reached by the free functions below, which get no object from their caller.
FakeMapHost* current = nullptr;

std::int32_t QUALMIRA_HOST_CALL deleteMaps() {
    // Destroys the value arrays and name buffers too, so pointers from earlier getMap calls end
    // here.
    current->maps.clear();
    current->note("delete");
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL createMap(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    current->createCalls += 1;
    std::string call = "create " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                       std::to_string(d);
    current->note(call);
    // A failing call is counted and noted but adds no map. With failCreateAt 2 the first call adds
    // a map, the second returns 0 and the third adds again; 0 never matches, as the count is
    // already at least 1.
    if (current->createCalls == current->failCreateAt) return 0;
    current->addPresentMap("");
    return 1;
}

std::int32_t QUALMIRA_HOST_CALL getCollection(NRVMPsHeader* header) {
    current->note("get collection");
    *header = current->collection;
    // Only the caller's copy changes. With two maps and a bias of 1 it reports 3, while getMap
    // still accepts just 0 and 1.
    header->mapCount = std::int32_t(current->maps.size()) + current->mapCountBias;
    return 1;
}

float* QUALMIRA_HOST_CALL getMap(std::int32_t index, NRVMPHeader* record) {
    std::string call = "get map " + std::to_string(index);
    current->note(call);
    if (index < 0 || std::size_t(index) >= current->maps.size()) return nullptr;
    FakeMap& map = *current->maps[std::size_t(index)];
    auto& none = current->noValuesForIndex;
    bool noValues = std::find(none.begin(), none.end(), index) != none.end();
    // Two forms of missing values: here the record stays untouched, below it is filled although
    // null is returned.
    if (noValues && current->leaveRecordUnfilledWithoutValues) return nullptr;
    // The name pointer is copied as well, so the caller writes its text into the map's own buffer.
    std::memcpy(record, &map.filled, sizeof *record);
    return noValues ? nullptr : map.values.data();
}

std::int32_t QUALMIRA_HOST_CALL setParameters(std::int32_t index, NRVMPHeader* record) {
    std::string call = "set " + std::to_string(index);
    current->note(call);
    if (index < 0 || std::size_t(index) >= current->maps.size()) return 0;
    FakeMap& map = *current->maps[std::size_t(index)];
    map.handedBack.push_back(*record);
    // The name is taken only if the record still points to this map's buffer, and is read up to
    // the first zero byte.
    if (record->nameBuffer == map.nameBuffer.data()) map.name = map.nameBuffer.data();
    return 1;
}

}  // namespace

// The cast keeps the low eight bits: i = 0 gives 0xA6, and i = 9 gives 0x1AD, stored as 0xAD.
std::uint8_t fakeRecordByte(std::size_t i) { return std::uint8_t(0xA5 ^ (i * 29 + 3)); }

// The log member is constructed before this body runs, so its clearing of the table cannot remove
// the entries set here.
FakeMapHost::FakeMapHost() {
    current = this;
    hostFunctions.scDeleteNRVMPsOfCurrentVMR = &deleteMaps;
    hostFunctions.scCreateNRVMPsForCurrentVMR = &createMap;
    hostFunctions.scGetNRVMPsOfCurrentVMR = &getCollection;
    hostFunctions.scGetNRVMPOfCurrentVMR = &getMap;
    hostFunctions.scSetNRVMPParametersOfCurrentVMR = &setParameters;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&collection);
    for (std::size_t i = 0; i < sizeof collection; ++i) bytes[i] = std::uint8_t(0x3C + i);
    // Must follow the pattern loop, which fills the grid fields too.
    setGrid(0, 10, 0, 10, 0, 10, 1);
}

// The log's destructor, which runs after this one, restores the whole table.
FakeMapHost::~FakeMapHost() { current = nullptr; }

void FakeMapHost::setGrid(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd,
                          std::int32_t zStart, std::int32_t zEnd, std::int32_t resolution) {
    collection.xStart = xStart;
    collection.xEnd = xEnd;
    collection.yStart = yStart;
    collection.yEnd = yEnd;
    collection.zStart = zStart;
    collection.zEnd = zEnd;
    collection.resolution = resolution;
}

void FakeMapHost::addPresentMap(const std::string& name) {
    auto map = std::make_unique<FakeMap>();
    map->name = name;
    map->nameBuffer.assign(kNameBufferSize, kNameBufferFill);
    // Keeps a zero or negative resolution from dividing the extents.
    std::int32_t step = collection.resolution > 0 ? collection.resolution : 1;
    // Extents divide rounding down: 0 to 10 at resolution 3 gives 3 per axis, so 27 values. A
    // reversed axis counts as 0.
    std::size_t voxels = std::size_t(std::max(0, (collection.xEnd - collection.xStart) / step)) *
                         std::size_t(std::max(0, (collection.yEnd - collection.yStart) / step)) *
                         std::size_t(std::max(0, (collection.zEnd - collection.zStart) / step));
    // At least one value, so that a map always has an array to hand out.
    map->values.assign(voxels > 0 ? voxels : 1, 0.0f);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&map->filled);
    for (std::size_t i = 0; i < sizeof map->filled; ++i) bytes[i] = fakeRecordByte(i);
    // Set after the pattern, which would otherwise overwrite the pointer.
    map->filled.nameBuffer = map->nameBuffer.data();
    // Held by unique_ptr, each map keeps its address while the vector grows.
    maps.push_back(std::move(map));
}

void FakeMapHost::note(const std::string& call) {
    log.events.push_back("host: " + call);
    hostCalls.push_back(call);
}
