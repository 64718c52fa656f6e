// `qualmira bids`: its usage, then the participant level (here, one shard, or submitted to Slurm)
// or the group level.
#include "command/bids_command.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command/datasets/dataset_plan.h"
#include "command/datasets/group_step.h"
#include "command/datasets/participant.h"
#include "command/datasets/run_record.h"
#include "command/datasets/slurm_submission.h"
#include "command/folders/folder_plan.h"
#include "command/inputs/dataset_inputs.h"
#include "command/inputs/gather_inputs.h"
#include "command/inputs/user_paths.h"
#include "command/run_command.h"
#include "command/runs/plugin_location.h"
#include "command/terminal/command_name.h"
#include "hostlib/plugin_library.h"

namespace {

// Options of `qualmira run` that a dataset's runs do not take: the dataset names the inputs and
// OUTPUT_DIR the folder.
const char* const kNotForDatasets[] = {"out", "phantom", "seed"};
// Options that choose runs or say how to run them; they change no output.
const std::vector<std::string> kPlanningOptions = {"jobs",  "participant-label", "session-label", "task-label",
                                                   "rerun", "list", "shard", "slurm", "sbatch", "runs-per-task"};

// Exact match against the names above. bidsUsage() skips the rows it matches, so `qualmira bids`
// neither lists nor declares them.
bool notForDatasets(const std::string& name) {
    for (const char* other : kNotForDatasets)
        if (name == other) return true;
    return false;
}

// Labels as given, without a sub-/ses-/task- in front should one be typed.
std::vector<std::string> labelsOf(const CommandLine& line, const char* option, const std::string& prefix) {
    std::vector<std::string> labels = line.texts(option);
    // A prefix is cut once and only at the very start, so "sub-01" and "01" both end as "01", the
    // form planDataset() compares with the label it takes from the folder name.
    for (std::string& label : labels)
        if (label.compare(0, prefix.size(), prefix) == 0) label.erase(0, prefix.size());
    return labels;
}

// The plan as --list prints it: each run with its shard and whether it is up to date.
int printPlan(const std::vector<DatasetRun>& runs, const std::string& out, const RecordOptions& options, int shards) {
    std::size_t current = 0;
    for (const DatasetRun& run : runs) {
        std::string why;
        // Freshness is judged against lines made from this run and the options given now, so one
        // folder can be listed as up to date under one command line and as to run under another.
        const bool fresh = upToDate(out, run, madeFromLines(run, options), why);
        if (fresh) ++current;
        std::printf("%s  shard %d/%d  %s\n", run.relative.c_str(), run.shard, shards,
                    fresh ? "up to date" : ("to run (" + why + ")").c_str());
    }
    std::printf("%zu of %zu runs are up to date\n", current, runs.size());
    // Listing succeeds whatever it finds: runs still to do leave the exit status at 0.
    return 0;
}

}  // namespace

Usage bidsUsage() {
    Usage u;
    u.program = "qualmira bids";
    u.synopsis = "BIDS_DIR OUTPUT_DIR participant|group [options]";
    u.description =
        "Runs Qualmira on a dataset in the BIDS-Apps convention. The participant level runs every\n"
        "sub-*/[ses-*/]func/*_bold.nii[.gz] chosen (all, or by label) that is not up to date into\n"
        "OUTPUT_DIR/sub-*/[ses-*/]NAME, each folder as `qualmira run` makes it, and then writes the group\n"
        "files; the group level writes group.tsv and index.html from OUTPUT_DIR alone (BIDS_DIR may be\n"
        "gone). A run is up to date when its folder records the same input (size, modification time, a\n"
        "gzip file's CRC-32), options, settings file, sidecar and version. A run that fails keeps its\n"
        "reason in its folder (failure.txt) and a row in the group files, and the others go on. Each run\n"
        "folder is written under a lease, so that several writers (shards, Slurm tasks on other nodes)\n"
        "share OUTPUT_DIR; 'qualmira status OUTPUT_DIR' shows where each run stands.";
    u.argumentName = "BIDS_DIR OUTPUT_DIR LEVEL";
    u.argumentHelp = "the dataset, the output folder, and participant or group";
    // Taking the rows from runUsage() means that an option added to `qualmira run` is offered here
    // too, unless kNotForDatasets names it. The rows pushed below belong to this command and are
    // also named in kPlanningOptions; a new one that changes no output belongs in both places.
    for (const OptionRow& row : runUsage().options)
        if (!notForDatasets(row.name)) u.options.push_back(row);
    u.options.push_back(textsOption("participant-label", "L", "only these subjects (labels without sub-)"));
    u.options.push_back(textsOption("session-label", "S", "only these sessions (labels without ses-)"));
    u.options.push_back(textsOption("task-label", "T", "only these tasks (labels without task-)"));
    u.options.push_back(flagOption("rerun", "redo every chosen run, up to date or not"));
    u.options.push_back(flagOption("list", "print the plan (each run, its shard, whether it is up to date) and run nothing"));
    u.options.push_back(textOption("shard", "K/N", "run only shard K of N: a run belongs to shard 1 + (CRC-32 of "
                                                   "its path below BIDS_DIR) mod N; the group files are left to the "
                                                   "group level"));
    u.options.push_back(flagOption("slurm", "submit the runs to Slurm as a job array (one task per shard) and the "
                                            "group level as a job after it, and run nothing here"));
    u.options.push_back(verbatimOption("sbatch", "OPTION", "with --slurm: an option for sbatch, passed as one "
                                                           "argument (e.g. --sbatch --partition=short); repeatable"));
    u.options.push_back(integerOption("runs-per-task", "N", 1, 1000000,
                                      "with --slurm: runs per array task (default: the runs spread over the "
                                      "cluster's CPUs, within its MaxArraySize)"));
    u.epilog =
        "exit status: 0 every run completed, 1 a run failed or an output asked for is missing,\n"
        "2 nothing ran (a wrong BIDS_DIR, a bad option), 128 + the signal when interrupted.";
    return u;
}

int runBids(const CommandLine& line) {
    const std::vector<std::string>& args = line.arguments();
    // The level is settled before any path is looked at: a missing or extra argument, or another
    // word than the two levels, ends here with 2.
    if (args.size() != 3 || (args[2] != "participant" && args[2] != "group")) {
        errorLine("takes BIDS_DIR, OUTPUT_DIR and participant or group (" + std::string(commandName()) +
                  " --help lists the options)");
        return 2;
    }
    // Two forms of the output folder travel on from here: `shown`, as typed, for messages, and
    // `out`, absolute, for the work on files.
    const std::string shown = args[1];
    const std::string out = absolutePath(shown);
    // The group level returns before BIDS_DIR is tested or walked, which is what lets the group
    // files be made again after the dataset is gone. args[0] is still required, but nothing on
    // this path opens it.
    if (args[2] == "group") {
        if (!isFolder(out)) {
            errorLine("cannot make the group files of " + shown + ": it is not a folder");
            return 2;
        }
        // In the group step the dropped volumes, 0 when not given, reach the printed summary table
        // and nothing else.
        return runGroupStep(out, shown, int(line.integer("drop-volumes", 0)));
    }
    if (!isFolder(args[0])) {
        errorLine("cannot run on " + args[0] + ": it is not a folder");
        return 2;
    }
    const bool slurm = line.given("slurm");
    // Both options have a meaning only for the job array, so without --slurm they are refused
    // instead of being silently ignored.
    for (const char* option : {"sbatch", "runs-per-task"}) {
        if (line.given(option) && !slurm) {
            errorLine(std::string("--") + option + " is for --slurm");
            return 2;
        }
    }
    // Starts as shard 1 of 1. Without --shard, planDataset() therefore gives each run shard 1, as
    // a checksum mod 1 is 0 and the numbers start from 1.
    Shard shard;
    std::string error;
    // With --slurm the text of --shard is not parsed at all, so `error` is still empty then and
    // the message has to be chosen by `slurm`.
    if (line.given("shard") && (slurm || !parseShard(line.text("shard"), shard, error))) {
        errorLine(slurm ? "--shard and --slurm do not go together: --slurm gives each task its shard" : error);
        return 2;
    }
    ParticipantWork work;
    // Settings are worked out before the dataset is walked, so a bad value is reported without
    // waiting for a scan of a large folder. The settings file is read only once the command line's
    // own settings were accepted.
    if (!runSettingsOf(line, work.settings, error) || !readSettingsFile(line, work.settings, error)) {
        errorLine(error);
        return 2;
    }
    RunChoice choice{labelsOf(line, "participant-label", "sub-"), labelsOf(line, "session-label", "ses-"),
                     labelsOf(line, "task-label", "task-")};
    std::vector<DatasetRun> runs;
    // planDataset() fails when nothing is chosen, so `runs` holds at least one run after this. It
    // needs the shard count now, because it numbers the runs as it finds them.
    if (!planDataset(args[0], choice, shard.count, runs, error) ||
        !optionLines(bidsUsage(), line, kPlanningOptions, work.options, error)) {
        errorLine(error);
        return 2;
    }
    // The whole choice is planned first and then cut down to one shard. The cut may leave nothing:
    // with 3 runs over 8 shards, at least 5 shards are empty, and that is not an error here.
    if (line.given("shard")) {
        std::vector<DatasetRun> mine;
        for (const DatasetRun& run : runs)
            if (run.shard == shard.index) mine.push_back(run);
        runs.swap(mine);
        work.shard = shard.index;
    }
    // After the cut, so that --list with --shard 2/4 prints shard 2 alone, and before the output
    // root is prepared or the plug-in looked for, so that listing needs neither.
    if (line.given("list")) return printPlan(runs, out, work.options, shard.count);
    std::string problem = prepareOutRoot(out, shown);
    if (!problem.empty()) {
        errorLine(problem);
        return 2;
    }
    work.rerun = line.given("rerun");
    // Submitting leaves before the plug-in is looked for, as no run is made in this process.
    // BIDS_DIR goes in as an absolute path, which does not depend on the folder a job starts in.
    // The runs still carry shard 1 here, because --shard was refused above.
    if (slurm) return submitToSlurm(SlurmRequest{absolutePath(args[0]), out, shown, &line, runs, work.options, work.rerun});
    const std::string pluginPath = findPlugin();
    // Declared in this scope so that the library object outlives the runs: runParticipant() gets
    // it by reference and has returned before it is destroyed.
    PluginLibrary plugin;
    // An empty path stops the test before open(), so `error` says nothing about it and the message
    // is chosen by the path instead.
    if (pluginPath.empty() || !plugin.open(pluginPath, error)) {
        errorLine(pluginPath.empty() ? "the plug-in Qualmira.so is not beside this program" : error);
        return 2;
    }
    work.out = out;
    work.shownOut = shown;
    work.runs = runs;
    work.jobs = int(line.integer("jobs", defaultJobs()));
    work.rerun = line.given("rerun");
    // True when this process has the whole choice. A process with --shard has a part of it, and
    // the usage leaves the group files to the group level then.
    work.lone = !line.given("shard");
    return runParticipant(work, plugin);
}
