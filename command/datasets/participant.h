// `qualmira bids ... participant` on this machine: each chosen run that is not up to date is run
// under its folder's lease, a run that fails leaves its reason in its folder, and the others go on.
#pragma once

#include <string>
#include <vector>

#include "command/datasets/dataset_plan.h"
#include "command/datasets/run_record.h"
#include "command/runs/input_run.h"

class PluginLibrary;

struct ParticipantWork {
    std::string out;       // absolute
    std::string shownOut;  // as the user gave it
    std::vector<DatasetRun> runs;  // this writer's share, in order
    RecordOptions options;  // what every run's record shares
    RunSettings settings;
    int jobs = 1;
    bool rerun = false;    // every run redone, up to date or not
    bool lone = false;     // the only writer: it also writes the plan and the group files
    int shard = 0;         // K of --shard K/N; 0 without
};

// Whether the run's folder below `out` holds a completed run made from `record`; the reason it is
// not otherwise ("new", "failed", "changed: the input's size", ...).
bool upToDate(const std::string& out, const DatasetRun& run, const std::string& record, std::string& why);

// Runs the work; the exit status (0 every run completed, 1 one did not, 128 + the signal).
int runParticipant(const ParticipantWork& work, const PluginLibrary& plugin);
