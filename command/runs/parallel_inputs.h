// `--jobs N`: several inputs at once, each run in a child process of the command with its own
// in-process host (the plug-in's table of host entries is per process, and runs must not overlap
// in one). The command keeps the lock and plans every folder; each child writes one folder whole
// or not at all, and its terminal output is shown whole when it ends.
#pragma once

#include <functional>
#include <vector>

#include "command/runs/input_run.h"

class PluginLibrary;

// What a child prints for its input before and after the run (the same as a run in turn).
using InputPrinter = std::function<void(const PlannedInput& input, const InputResult* result)>;

// Asked in this process before an input starts (false: it does not run, and `result` says why),
// and told once it has ended; either may be left empty.
struct InputHooks {
    std::function<bool(std::size_t index, InputResult& result)> starting;
    std::function<void(std::size_t index, InputResult& result)> ended;
};

// Runs the inputs, at most `jobs` at a time, into `results` (in input order). With `progress`,
// one line per running input on standard error. A signal is passed on to every child, which
// puts its folder back; the signal that ended the run (the command's or a child's), or 0, once
// every child has ended.
int runInParallel(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
                  int jobs, const InputPrinter& print, std::vector<InputResult>& results,
                  const InputHooks& hooks = InputHooks());
