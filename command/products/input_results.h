// results.json of an output folder: the run's outcome and summary for programs, written last; the
// host's own counters stay in the host's records (transcript.jsonl, maps.json).
#pragma once

#include <string>

#include "command/runs/input_result.h"

class HostModel;

// The text: tool, version, input, result, whether the plug-in's execute returned true, the
// phantom's spikes, the metrics file, the products' members (`productFields`, each led by a
// comma) and the plug-in's message boxes.
std::string inputResultsText(const HostModel& model, const InputResult& result, const std::string& inputPath,
                             bool executed, const std::string& productFields);
