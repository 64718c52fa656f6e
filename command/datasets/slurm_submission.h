// `qualmira bids ... participant --slurm`: the chosen runs submitted with sbatch as a job array,
// one task per shard, and the group level as a job that runs after the array with afterany. The
// job scripts and the task logs stay in OUTPUT_DIR/.qualmira-slurm/<submission>/. A task's script
// holds the command's arguments below its exec line, and the command reads them from the script
// itself: nothing of the user's text passes through a shell.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "command/datasets/dataset_plan.h"
#include "command/datasets/run_record.h"

struct SlurmRequest {
    std::string dataset;  // absolute
    std::string out;      // absolute
    std::string shownOut;
    const CommandLine* line = nullptr;
    std::vector<DatasetRun> runs;  // every chosen run
    RecordOptions options;         // what their records share
    bool rerun = false;
};

// Submits the array and the group job and says how to follow them; the exit status (0 submitted,
// 2 nothing submitted: no Slurm here, or sbatch refused).
int submitToSlurm(const SlurmRequest& request);

// The command line a task's script holds, for this task: its shard from SLURM_ARRAY_TASK_ID and
// its workers from SLURM_CPUS_PER_TASK. False with `error` set when the script is not one.
bool taskArguments(const std::string& script, std::vector<std::string>& arguments, std::string& error);
