// Every input of a run, one after the other or several at once, each reported as it ends, and the
// group files once all have run.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_run.h"
#include "command/runs/parallel_inputs.h"

class PluginLibrary;

// Runs each input (in turn, or `jobs` at a time) into `results` and prints what each gave; 0, or
// 128 + the signal that stopped them.
int runEachInput(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
                 int jobs, const InputHooks& hooks, std::vector<InputResult>& results);

// The exit status: 0 every run completed, 1 one did not, 2 an error to act on, 128 + the signal
// when interrupted.
int runInputs(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
              const std::string& out, int jobs);
