// Every input of a run.
#include "command/runs/run_inputs.h"

#include <cstdio>

#include "command/folders/run_lease.h"
#include "command/inputs/user_paths.h"
#include "command/products/group_files.h"
#include "command/runs/interruption.h"
#include "command/runs/parallel_inputs.h"
#include "command/terminal/command_name.h"
#include "command/terminal/run_report.h"

namespace {

// What the user reads of one input: where it goes before the run, what it gave after.
void printInput(const PlannedInput& input, const InputResult* result, const RunSettings& settings, bool single) {
    if (result == nullptr) {
        const std::string what = input.path.empty() ? "the synthetic phantom " + phantomSizeText(settings.phantom) +
                                                          " (seed " + std::to_string(settings.seed) + ")"
                                                    : input.label;
        std::printf("== Qualmira on %s -> %s\n", what.c_str(), shownPath(input.folder).c_str());
        // Flushed so that the heading is out before the run's own output, even when standard
        // output is a pipe.
        std::fflush(stdout);
        return;
    }
    const InputResult& r = *result;
    if (r.haveRecords) {
        printOutputs(r);
        if (r.phantom) printPhantomSpikes(r.spikes);
        // Only for a lone input; several get the summary table from runInputs instead.
        if (single) printSingleSummary(r);
        printCensoring(r);
        printSliceSpikes(r);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// One input after the other in this process; 0, or 128 + the signal that stopped them.
int runInTurn(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
              const InputHooks& hooks, std::vector<InputResult>& results) {
    const bool single = inputs.size() == 1;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // A refused input keeps what the hook wrote in its result, and the next one is taken.
        if (hooks.starting && !hooks.starting(i, results[i])) continue;
        printInput(inputs[i], nullptr, settings, single);
        // A signal noted by the time the run returns stops the sequence too, even if this input
        // was finished; haveRecords then decides which message is shown.
        const bool whole = runInput(inputs[i], settings, plugin, results[i]) && interruptedBy() == 0;
        // Told before the check for an interruption, so a hook that saw an input start also hears
        // of its end when a signal cuts it short.
        if (hooks.ended) hooks.ended(i, results[i]);
        if (!whole) {
            if (!results[i].haveRecords) errorLine("interrupted; nothing of " + inputs[i].label + " was kept");
            else errorLine("interrupted");
            return 128 + interruptedBy();
        }
        printInput(inputs[i], &results[i], settings, single);
    }
    return 0;
}

}  // namespace

// Results are reset to one per input before any hook runs, so an index means the same input in
// `inputs` and `results`. A single input runs in this process whatever `jobs` says.
int runEachInput(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
                 int jobs, const InputHooks& hooks, std::vector<InputResult>& results) {
    results.assign(inputs.size(), InputResult());
    if (jobs > 1 && inputs.size() > 1) {
        // Holds `settings` by reference, which is enough because runInParallel returns only after
        // its children have ended.
        const InputPrinter print = [&settings](const PlannedInput& input, const InputResult* result) {
            printInput(input, result, settings, false);
        };
        // This gives the bare signal number, while runInTurn adds the 128 itself: SIGTERM, 15,
        // becomes 143 on both ways.
        const int signal = runInParallel(inputs, settings, plugin, jobs, print, results, hooks);
        if (signal != 0) errorLine("interrupted");
        return signal != 0 ? 128 + signal : 0;
    }
    return runInTurn(inputs, settings, plugin, hooks, results);
}

int runInputs(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
              const std::string& out, int jobs) {
    std::vector<InputResult> results;
    const int stopped = runEachInput(inputs, settings, plugin, jobs, InputHooks(), results);
    // A stopped run leaves here, before the table and the shared pages, so neither is made from a
    // partial set of results.
    if (stopped != 0) return stopped;
    bool pagesWritten = true;
    if (inputs.size() > 1) {
        printSummaryTable(results, settings.dropVolumes);
        RunLease outLease;
        std::string error;
        // The lease is taken before the pages in `out` are written, as another run may be writing
        // there. Failing to get it gives 1, or 128 plus the signal if one came meanwhile.
        if (!waitForLease(outLeasePathOf(out), "another run's files in " + shownPath(out), 0, outLease, error)) {
            errorLine(error);
            return interruptedBy() != 0 ? 128 + interruptedBy() : 1;
        }
        std::vector<std::string> paths;
        // One path per input in input order, empty for the phantom, so paths[i] belongs to
        // results[i].
        for (const PlannedInput& input : inputs) paths.push_back(input.path);
        if (!writeOutPages(results, paths, out, pagesWritten, *settings.files) || interruptedBy() != 0)
            return 128 + interruptedBy();
    }
    // One input that could not run is an error to act on; among several, a run that failed.
    if (inputs.size() == 1 && results[0].status == InputStatus::error) return 2;
    // With several inputs, one that did not complete is enough for 1: two completed and one failed
    // give 1, as do pages that could not be written.
    int status = pagesWritten ? 0 : 1;
    for (const InputResult& r : results)
        if (r.status != InputStatus::completed) status = 1;
    return status;
}
