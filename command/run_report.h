// What the user reads on the terminal after each input and at the end: the outputs, the phantom's
// spikes, the summary line and, for several inputs, the summary table.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/session_products.h"
#include "standin/phantom.h"

enum class InputStatus { completed, failed, error };

struct InputResult {
    std::string label;   // as the user named it
    std::string folder;  // absolute
    std::string subfolder;  // the folder below --out (e.g. "sub-01/ses-1/name")
    InputStatus status = InputStatus::error;
    std::string reason;  // why it failed or could not run
    bool haveRecords = false;  // the folder holds the session's records
    std::string csvName;       // the plug-in's CSV file in the folder; empty when it wrote none
    std::vector<std::pair<std::string, std::string>> mapFiles;  // file in the folder, map name
    bool settingsFile = false;  // plugins/ holds the settings file
    bool phantom = false;
    std::vector<PhantomSpike> spikes;
    ProductRecord products;
};

// "completed", "failed: why", "error: why".
std::string resultText(const InputResult& result);
// NXxNYxNZxNT.
std::string dimensionsText(const RunSummary& summary);

void printOutputs(const InputResult& result);
void printPhantomSpikes(const std::vector<PhantomSpike>& spikes);
// "Summary: median TSNR ... over N voxels ...; ..." and a line feed, or nothing without a summary.
std::string singleSummaryText(const InputResult& result);
void printSingleSummary(const InputResult& result);
// How many volumes --censor-above censors, and which.
void printCensoring(const InputResult& result);
// The table that closes a run of several inputs: a line saying what it holds, the heading, a
// rule and a row per input, the numbers locale-independent.
std::string summaryTableText(const std::vector<InputResult>& results, int droppedVolumes);
void printSummaryTable(const std::vector<InputResult>& results, int droppedVolumes);
