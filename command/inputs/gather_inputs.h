// The inputs of a run in order, each checked, and the settings file read, before anything is written.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "command/runs/input_run.h"

// Reads the settings file --settings names into `settings` (and what the plug-in will take from
// it); false with `error` set when it cannot be read.
bool readSettingsFile(const CommandLine& line, RunSettings& settings, std::string& error);

// Fills `inputs` (the phantom when the command line names none) and their folder names below
// --out, and `settings`' settings file; the reasons the run cannot start.
std::vector<std::string> gatherInputs(const CommandLine& line, RunSettings& settings,
                                      std::vector<PlannedInput>& inputs, std::vector<std::string>& names);
