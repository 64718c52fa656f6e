// One input of `qualmira run`: read first, then its output folder written in full or not at all,
// with the plug-in run in the host library in this process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/measures/metric_masks.h"
#include "command/runs/input_result.h"
#include "platform/file_io.h"
#include "settings/quality_settings.h"
#include "hostlib/phantom.h"

class PluginLibrary;

// What every input's run takes from the command line.
struct RunSettings {
    std::int32_t dropVolumes = 0;
    int memoryShare = 1;  // runs at once that share the machine's memory (see memory_budget.h)
    bool alone = true;    // no other input runs beside this one (its load may inflate on every core)
    bool temporalMaps = false;
    bool quicklook = true;
    bool haveSettings = false;
    std::string settingsBytes;  // read before any folder was touched
    QualitySettings inForce = defaultQualitySettings();  // what the plug-in reads from them
    std::vector<std::string> settingsWarnings;  // "FILE line N: ...": what the file does unexpectedly
    PhantomSize phantom = kDefaultPhantomSize;
    std::uint32_t seed = kDefaultPhantomSeed;
    bool round = false;         // real values rounded to whole numbers (--round)
    bool scaling = true;        // a file's scaling applied (off: --no-scaling)
    bool censor = false;        // --censor-above FRACTION
    double censorAbove = 0.0;
    int detrendOrder = 2;       // of the detrended TSNR map (--detrend)
    bool haveMask = false;      // --mask FILE, read before any folder was touched
    MaskGrid mask;
    std::string masksFrom;      // --masks-from DIR (absolute); empty without it
    bool progress = false;      // loading progress on standard error
    void (*stage)(const std::string& what) = nullptr;  // told each step of the run, when given
    const FileCalls* files = &systemFileCalls();  // every file the run writes goes through these
};

struct PlannedInput {
    std::string label;   // as the user named it
    std::string path;    // absolute; empty for the phantom
    std::string folder;  // absolute
    std::string out;     // absolute: --out, which `folder` lies below
    // A dataset's run: lines for its marker (what it was made from), and its result kept in the
    // folder (.qualmira-result) for the group step and the status. Empty for `qualmira run`.
    std::string record;
};

// Runs one input into its folder and prints the host's log and what the user should know; an
// error is one line on standard error. False when a signal came: the folder is then as before.
// The input's folder below --out.
std::string subfolderOf(const PlannedInput& input);

bool runInput(const PlannedInput& input, const RunSettings& settings, const PluginLibrary& plugin,
              InputResult& result);
