// What each file of an input's output folder holds: one list for the terminal and the report.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/runs/input_result.h"

// One line on what the file `name` (relative to the folder) holds; empty for a name it does not know.
std::string aboutOutputFile(const InputResult& result, const std::string& name);

// Every file the run wrote in its folder (result.written), in the order written, with what each
// holds; the marker and other hidden records left out, plugins/ as one entry.
std::vector<std::pair<std::string, std::string>> outputEntries(const InputResult& result);
