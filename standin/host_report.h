// What the stand-in host leaves in its output folder after a session.
#pragma once

#include <string>
#include <vector>

#include "standin/data/vtc_volume.h"
#include "standin/fp_probe.h"
#include "standin/run_summary.h"
#include "standin/session_quicklook.h"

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
    int objectsDestroyed = 0;  // destroyed through their virtual destructor, the convention kept
    std::string locale;        // the locale execute ran in (empty: the C locale)
    std::string decimalPoint;  // that locale's decimal point
    bool phantom = false;      // the VTC was generated, with these injected spikes
    std::vector<PhantomSpike> phantomSpikes;  // t counted in the volumes handed to the plug-in
    RunSummary summary;
    std::string countsNote;    // why the plug-in's counts were not read (empty when they were)
    bool temporalMaps = false;  // temporal_mean.nii.gz and temporal_sd.nii.gz were written
    bool quicklookAsked = false;
    std::string quicklookFile;  // as given
    QuicklookRecord quicklook;
};

// transcript.jsonl, log.txt, maps.json (with maps/<index>.nii.gz) and results.json in `folder`;
// results.json comes last, so a folder without it is not a finished session.
bool writeHostReport(const HostModel& model, const SessionRecord& session, const std::string& folder,
                     std::string& error);

// The log tab as a user reads it: every entry followed by a line feed, in UTF-8 (bytes that are
// not UTF-8 read as Latin-1, as in the transcript).
std::string logTabText(const HostModel& model);
