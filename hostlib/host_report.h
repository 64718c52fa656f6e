// What a session of the stand-in host leaves in its output folder: records of every call and map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <vector>

#include "hostlib/execute_timing.h"
#include "hostlib/fp_probe.h"
#include "hostlib/phantom.h"
#include "common/file_sink.h"

class HostModel;

struct RunRecord {
    int object = 0;          // which plug-in object the run used
    bool available = false;  // what isAvailable answered before execute
    bool executed = false;   // what execute returned
    bool fpChecked = false;
    HostFpState fpSet{};     // the environment execute was called in
    HostFpState fpAfter{};   // the environment it returned in
    bool timed = false;      // measured with --time-execute
    ExecuteMeasure measure;
};

struct SessionRecord {
    std::vector<RunRecord> runs;
    int objects = 0;
    bool objectsDistinct = true;
    int objectsDestroyed = 0;  // destroyed through their virtual destructor, the convention kept
    std::string locale;        // the locale execute ran in (empty: the C locale)
    std::string decimalPoint;  // that locale's decimal point
    bool phantom = false;      // the VTC was generated, with these injected spikes
    std::vector<PhantomSpike> phantomSpikes;  // t counted in the volumes handed to the plug-in
};

// transcript.jsonl, log.txt and maps.json (with maps/<index>.nii.gz) in `folder`.
bool writeHostRecords(const HostModel& model, const FileSink& sink, std::string& error);

// The text of results.json: the session's runs and the host's counters, with `productFields`
// (members such as `"summary":{...}`, each led by a comma) after the phantom's spikes.
std::string sessionResultsText(const HostModel& model, const SessionRecord& session,
                               const std::string& productFields);

// Writes dims[0] x dims[1] x dims[2] float values as a volume with the VTC's geometry into `sink`
// as `relative` (compressed when it ends in .gz).
bool writeGridValues(const FileSink& sink, const std::string& relative, const HostModel& model,
                     const std::int32_t dims[3], const float* values, std::string& error,
                     const std::string& description = std::string());

// The file a map is written to in maps/, named after what it holds: "tsnr", "outliers_max_z" or
// "autocorrelation" for the plug-in's maps (titled so, alone or "... of <VTC>"), "map_<index>"
// for others, with "_<index>" added when the name is taken already; `.nii.gz` follows.
std::string mapFileStem(const std::string& mapName, std::size_t index, const std::vector<std::string>& taken);

// The log tab as a user reads it: every entry followed by a line feed, in UTF-8 (bytes that are
// not UTF-8 read as Latin-1, as in the transcript).
std::string logTabText(const HostModel& model);
