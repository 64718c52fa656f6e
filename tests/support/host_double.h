// A double of the host for unit tests: the host's function table pointed at entries that record
// what the plug-in says and model the current VMR, its VTC, its map collection and the folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_functions.h"

// Byte i of every NRVMPHeader the double fills, before it sets the name pointer.
std::uint8_t doubleRecordByte(std::size_t i);

struct DoubleMap {
    std::string name;                     // as the host took it from the record
    std::vector<char> nameBuffer;         // host-owned text buffer behind record.nameBuffer
    std::vector<float> values;            // one per voxel of the collection's grid
    NRVMPHeader filled;                   // the record as the host filled it (pattern + name pointer)
    std::vector<NRVMPHeader> handedBack;  // every record passed to set parameters, in call order
};

// What the host answers for the current VMR and its VTC.
struct DoubleVtc {
    bool vmr = true;            // a VMR is current
    bool present = true;        // it has a VTC (else the host hands out no values)
    std::int32_t dataLoaded = 1;
    std::int32_t volumeCount = 2;
    std::int32_t grid[7] = {0, 6, 0, 3, 0, 3, 3};  // xStart, xEnd, yStart, yEnd, zStart, zEnd, resolution
    bool fillWholeName = false;  // leave the whole file name field unterminated
    std::vector<std::int16_t> values;
};

// The constructor clears the table and installs the log and message-box entries; the use...()
// calls install the others. The destructor restores the table as it was. One at a time.
class HostDouble {
public:
    static constexpr std::size_t kNameBufferSize = 400;
    static constexpr char kNameBufferFill = '\x7e';

    HostDouble();
    ~HostDouble();
    HostDouble(const HostDouble&) = delete;
    HostDouble& operator=(const HostDouble&) = delete;

    // The map entries: delete, create, get collection, get map, set parameters. Every call is
    // also recorded in events as "host: ..." so that its order against the log lines shows.
    void useMaps();
    // The current VMR and its VTC, as `vtc` says at each call.
    void useVtc();
    // The plug-in folder, as `pluginsFolder` says at each call (cut to the host's 260 characters).
    void usePluginsPath();
    // The version entry, answering `version`.
    void useVersion(HostVersion answer);

    // The collection's grid, given to every get-collection call.
    void setGrid(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd, std::int32_t zStart,
                 std::int32_t zEnd, std::int32_t resolution);
    // A map already in the collection before the run.
    void addPresentMap(const std::string& name);
    // Records one host call in hostCalls and, prefixed "host: ", in events.
    void note(const std::string& call);

    std::vector<std::string> logLines;
    std::vector<std::string> messageBoxes;
    // Log lines, message boxes and map calls in call order, prefixed "log: ", "box: ", "host: ".
    std::vector<std::string> events;

    std::vector<std::unique_ptr<DoubleMap>> maps;
    std::vector<std::string> hostCalls;  // the map entries' calls alone, in order
    int failCreateAt = 0;                 // the create call numbered so (from 1) returns zero
    std::vector<int> noValuesForIndex;    // get-map calls for these indices return null
    bool leaveRecordUnfilledWithoutValues = false;  // ...and then leave the record untouched
    int mapCountBias = 0;                 // added to the map count reported in the collection
    int createCalls = 0;
    NRVMPsHeader collection;  // template: reserved bytes patterned, grid as set

    DoubleVtc vtc;
    std::string pluginsFolder;
    HostVersion version = {2, 0, 0};

private:
    HostFunctions saved_;
};
