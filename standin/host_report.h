// What the stand-in host leaves in its output folder after a session.
#pragma once

#include <string>
#include <vector>

#include "standin/data/vtc_volume.h"
#include "standin/fp_probe.h"

class HostModel;

struct RunRecord {
    int object = 0;          // which plug-in object the run used
    bool available = false;  // what isAvailable answered before execute
    bool executed = false;   // what execute returned
    bool fpChecked = false;
    HostFpState fpSet{};     // the environment execute was called in
    HostFpState fpAfter{};   // the environment it returned in
};

struct SessionRecord {
    std::vector<RunRecord> runs;
    int objects = 0;
    bool objectsDistinct = true;
    std::string locale;        // the locale execute ran in (empty: the C locale)
    std::string decimalPoint;  // that locale's decimal point
    bool phantom = false;      // the VTC was generated, with these injected spikes
    std::vector<PhantomSpike> phantomSpikes;
};

// transcript.jsonl, log.txt, maps.json (with maps/<index>.nii.gz) and results.json in `folder`.
bool writeHostReport(const HostModel& model, const SessionRecord& session, const std::string& folder,
                     std::string& error);

// The log tab as a user reads it: every entry followed by a line feed, in UTF-8 (bytes that are
// not UTF-8 read as Latin-1, as in the transcript).
std::string logTabText(const HostModel& model);
