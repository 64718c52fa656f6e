// A dataset's output folder as it is: its run folders (sub-*/[ses-*/]NAME), the runs planned
// into it, and what each run folder holds now: done, failed (and why), being written (where and
// since when) or missing. The group step and `qualmira status` read nothing else.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_result.h"

// Lists the runs planned into an output folder, one folder below it per line.
constexpr const char kPlanName[] = ".qualmira-plan";

enum class RunState { done, failed, running, missing };

struct RunFolder {
    std::string folder;  // below the output folder
    RunState state = RunState::missing;
    std::string why;     // failed: the reason; running: where and since when; missing: what is there
    std::string input;   // the input's absolute path as its marker names it
    std::string node, job;  // where it was made, when in a Slurm job
    InputResult result;  // for the group files: label, folders, result, summary
};

// The run folders found below `out` and the runs its plan names, sorted, each once.
std::vector<std::string> runFoldersOf(const std::string& out);

// What the run folder `folder` (below `out`) holds now.
RunFolder runFolderState(const std::string& out, const std::string& folder);

// "done", "failed", "running", "missing".
const char* runStateName(RunState state);

// The plan's text for the runs' folders (below the output folder).
std::string planText(const std::vector<std::string>& folders);
