// An in-process host for map unit tests: an NR-VMP collection with its grid, on top of FakeHostLog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_functions.h"
#include "tests/support/fake_host.h"

// Byte i of every NRVMPHeader the fake fills, before it sets the name pointer.
std::uint8_t fakeRecordByte(std::size_t i);

struct FakeMap {
    std::string name;                 // as the host took it from the record
    std::vector<char> nameBuffer;     // host-owned text buffer behind record.nameBuffer
    std::vector<float> values;        // one per voxel of the collection's grid
    NRVMPHeader filled;               // the record as the host filled it (pattern + name pointer)
    std::vector<NRVMPHeader> handedBack;  // every record passed to set parameters, in call order
};

// Installs the map entries (delete, create, get collection, get map, set parameters) next to the
// log and message-box entries of FakeHostLog. Every host call is also recorded in log.events as
// "host: ..." so that its order against the log lines can be checked. One at a time.
class FakeMapHost {
public:
    static constexpr std::size_t kNameBufferSize = 400;
    static constexpr char kNameBufferFill = '\x7e';

    FakeMapHost();
    ~FakeMapHost();
    FakeMapHost(const FakeMapHost&) = delete;
    FakeMapHost& operator=(const FakeMapHost&) = delete;

    // The collection's grid, given to every get-collection call.
    void setGrid(std::int32_t xStart, std::int32_t xEnd, std::int32_t yStart, std::int32_t yEnd, std::int32_t zStart,
                 std::int32_t zEnd, std::int32_t resolution);
    // A map already in the collection before the run.
    void addPresentMap(const std::string& name);

    FakeHostLog log;
    std::vector<std::unique_ptr<FakeMap>> maps;
    std::vector<std::string> hostCalls;  // the map entries' calls alone, in order

    // Behaviour switches.
    int failCreateAt = 0;                 // the create call numbered so (from 1) returns zero
    std::vector<int> noValuesForIndex;    // get-map calls for these indices return null
    bool leaveRecordUnfilledWithoutValues = false;  // ...and then leave the record untouched
    int mapCountBias = 0;                 // added to the map count reported in the collection

    int createCalls = 0;
    NRVMPsHeader collection;  // template: reserved bytes patterned, grid as set

    // Records one host call in hostCalls and, prefixed "host: ", in log.events.
    void note(const std::string& call);
};
