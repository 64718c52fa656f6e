// What one input run gave: its status, its folder and what the command made there. The record the
// terminal, the group files and a parallel run's children hand on.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/products/input_products.h"
#include "hostlib/phantom.h"

enum class InputStatus { completed, failed, error };

struct InputResult {
    std::string label;   // as the user named it
    std::string folder;  // absolute
    std::string subfolder;  // the folder below --out (e.g. "sub-01/ses-1/name")
    InputStatus status = InputStatus::error;
    std::string reason;  // why it failed or could not run
    bool haveRecords = false;  // the folder holds the session's records
    std::string csvName;       // the plug-in's CSV file in the folder; empty when it wrote none
    std::string metricsFile;   // the image-quality metrics file in the folder; empty when none was written
    std::vector<std::pair<std::string, std::string>> mapFiles;  // file in the folder, map name
    std::vector<std::string> written;  // every file and folder the run wrote there, in order (a finished run)
    bool settingsFile = false;  // plugins/ holds the settings file
    bool phantom = false;
    std::vector<PhantomSpike> spikes;
    ProductRecord products;
};

// "completed", "failed: why", "error: why".
std::string resultText(const InputResult& result);
// NXxNYxNZxNT.
std::string dimensionsText(const RunSummary& summary);
