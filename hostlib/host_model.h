// The stand-in host's state: version, VMR and VTC, the NR-VMP map collection, log tab and call transcript.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "hostlib/host_export.h"
#include "nifti/vtc_volume.h"

// Grid bounds and step as the host's records carry them.
struct HostGrid {
    std::int32_t xStart, xEnd, yStart, yEnd, zStart, zEnd, resolution;
};

// What the host is like for a session: every switch a test may turn.
struct HostScenario {
    std::int32_t version[3] = {2, 0, 0};
    bool vmrPresent = true;
    bool vtcPresent = true;
    bool vtcLoaded = true;  // false: dataLoaded 0, but a value pointer is still returned
    bool customVtcGrid = false;
    HostGrid vtcGrid{};
    bool customMapGrid = false;
    HostGrid mapGrid{};
    std::string pluginsPath;
    std::string vtcFileName;      // empty: <outputFolder>/<source name>.vtc
    std::string outputFolder = ".";
    int presentMaps = 0;          // maps in the collection before the first run
    int failCreateAt = 0;         // the N-th create of the session (from 1) fails; 0: none
    int noValuesForIndex = -1;    // getting this map index returns no value array
    bool leaveRecordUnfilled = false;  // ... and then leaves the record as it was
    float mapFill = 0.0f;         // initial value of every map voxel
};

// More values than this in a VTC, or voxels along a grid, are more than the host holds: 2 GiB of
// int16, about the largest block a large-address-aware 32-bit host can have.
constexpr std::int64_t kHostMaxValues = std::int64_t(1) << 30;

// The name buffer the host owns for each map, and a guard after it that must stay untouched.
constexpr std::size_t kHostNameCapacity = 256;
constexpr std::size_t kHostNameGuard = 64;
constexpr unsigned char kHostNameGuardByte = 0xC5;

// Reserved bytes of an NRVMPHeader in record order (offsets 4, 16, 44 and 84 of the 32-bit layout).
constexpr std::size_t kMapReservedBytes = 4 + 24 + 32 + 8;

struct HostMap {
    char nameBuffer[kHostNameCapacity + kHostNameGuard];
    std::string name;  // as the host holds it: taken from the buffer when parameters are set
    float lowerThreshold;
    float upperThreshold;
    std::int32_t optionA;
    std::uint32_t optionB;
    float optionC;
    std::int32_t optionD;
    std::uint8_t reserved[kMapReservedBytes];
    std::uint8_t pristineReserved[kMapReservedBytes];  // what the host filled in at creation
    HostGrid grid;
    std::int32_t dims[3];
    std::vector<float> values;  // never resized, so the pointer handed out stays valid
    int parameterSets = 0;
    // Faults seen in the records handed back.
    int foreignNamePointers = 0;  // the record pointed elsewhere than this map's buffer
    int nameOverruns = 0;         // bytes written past the buffer's capacity
    int unterminatedNames = 0;    // no terminator within the capacity
};

// One entry-point call: its name, arguments and result as JSON fragments, and the run it was in.
struct TranscriptCall {
    int run;
    std::string entry;
    std::vector<std::string> args;
    std::string result;
    std::string out;  // what the host wrote back, as JSON; empty when nothing
    std::int64_t nanoseconds = -1;  // when it came, from the clock's start; -1 when calls are not timed
};

class SULCORA_API HostModel {
public:
    HostModel();
    ~HostModel();
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;
    // Takes the session's VTC and scenario; fills the VTC header and the present maps. False
    // when the memory for them cannot be had.
    bool configure(VtcVolume volume, const HostScenario& scenario);
    // Calls recorded from now on belong to run `run`.
    void beginRun(int run) { currentRun_ = run; }
    // Calls recorded from now on carry the time since `start`.
    void timeCallsFrom(std::chrono::steady_clock::time_point start) {
        timed_ = true;
        callClockStart_ = start;
    }

    // The thirteen entry points the plug-in calls.
    std::int32_t getVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* patch);
    std::int32_t getPluginsPath(char* buffer);
    std::int32_t showLogTab();
    std::int32_t logText(const char* text);
    std::int32_t messageBox(const char* text);
    std::int32_t updateActiveWindow();
    std::int32_t getCurrentVmr(std::int32_t* a, std::int32_t* b, std::int32_t* c);
    std::int16_t* getVtcOfCurrentVmr(VTCHeader* header);
    std::int32_t deleteNrVmps();
    std::int32_t createNrVmps(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    std::int32_t getNrVmps(NRVMPsHeader* header);
    float* getNrVmp(std::int32_t index, NRVMPHeader* record);
    std::int32_t setNrVmpParameters(std::int32_t index, const NRVMPHeader* record);
    // Any of the other entry points.
    std::int32_t stub(const char* entry);

    const HostScenario& scenario() const { return scenario_; }
    const VtcVolume& volume() const { return volume_; }
    // The VTC's geometry and source without its values (for writing maps).
    const VtcVolume& geometry() const { return geometry_; }
    const VTCHeader& vtcHeader() const { return vtcHeader_; }
    HostGrid mapGrid() const;
    const std::vector<std::unique_ptr<HostMap>>& maps() const { return maps_; }
    const std::vector<TranscriptCall>& transcript() const { return transcript_; }
    const std::vector<std::string>& logLines() const { return logLines_; }
    const std::vector<std::string>& messageBoxes() const { return messageBoxes_; }
    bool logTabShown() const { return logTabShows_ > 0; }
    int logTabShows() const { return logTabShows_; }
    int redrawCount() const { return redraws_; }
    int createCount() const { return creates_; }
    int deleteCount() const { return deletes_; }
    // Whether a message box should also go to standard error as it is shown.
    void echoMessageBoxes(bool on) { echoBoxes_ = on; }
    // A call could not be recorded in full (the host ran out of memory): the records are incomplete.
    bool faulted() const { return faulted_; }
    void noteFault() { faulted_ = true; }

private:
    bool configureModel(VtcVolume volume, const HostScenario& scenario);
    void record(const char* entry, std::vector<std::string> args, std::string result, std::string out = {});
    // Null when the memory for the map cannot be had.
    HostMap* appendMap(const char* initialName);

    HostScenario scenario_;
    VtcVolume volume_;
    VtcVolume geometry_;
    VTCHeader vtcHeader_{};
    std::vector<std::unique_ptr<HostMap>> maps_;
    // Deleted maps stay allocated: a value pointer handed out never dangles within a session.
    std::vector<std::unique_ptr<HostMap>> deletedMaps_;
    std::vector<TranscriptCall> transcript_;
    std::vector<std::string> logLines_;
    std::vector<std::string> messageBoxes_;
    int logTabShows_ = 0;
    int redraws_ = 0;
    int creates_ = 0;
    int deletes_ = 0;
    int mapsMade_ = 0;
    int currentRun_ = 0;
    bool echoBoxes_ = false;
    bool faulted_ = false;
    bool timed_ = false;
    std::chrono::steady_clock::time_point callClockStart_;
};

// Voxels along each axis of a grid, or zeros when the grid is not usable (no step, an end below
// its start, or more voxels than a host would hold).
SULCORA_API void gridDimensions(const HostGrid& grid, std::int32_t dims[3]);
// The VTC header's grid as a HostGrid.
SULCORA_API HostGrid vtcGridOf(const VTCHeader& header);
