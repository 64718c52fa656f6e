// The group step from the output folder alone.
#include "command/datasets/group_step.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "command/datasets/dataset_folders.h"
#include "command/folders/run_lease.h"
#include "command/folders/out_files.h"
#include "command/inputs/user_file.h"
#include "command/products/group_files.h"
#include "command/runs/interruption.h"
#include "command/terminal/command_name.h"
#include "command/terminal/run_report.h"

namespace {

// The same 64 MiB as in dataset_folders.cpp, where the plan is read back; change them together.
constexpr std::size_t kPlanLimit = std::size_t(64) << 20;
// Another writer holds --out's own files for the moment it writes them: wait this long at most.
constexpr int kOutLeaseWaitSeconds = 120;

// Both functions below take the lease at this one path, so writing the plan and writing the group
// files exclude each other across processes.
bool leaseOut(const std::string& out, RunLease& lease, std::string& error) {
    return waitForLease(outLeasePathOf(out), "another writer of the group files", kOutLeaseWaitSeconds, lease, error);
}

}  // namespace

bool writePlan(const std::string& out, const std::string& shown, const std::vector<std::string>& folders,
               std::string& error) {
    RunLease lease;
    // The lease comes before the earlier plan is read. Were two shards to read, merge and write at
    // the same time, the later would drop the names the other had just added.
    if (!leaseOut(out, lease, error)) return false;
    // The set merges the new names with the earlier ones and sorts them. Names are added and not
    // taken out, so the plan grows with each participant's choice.
    std::set<std::string> all(folders.begin(), folders.end());
    std::string earlier, ignored;
    if (readBoundedFile(out + "/" + kPlanName, kPlanLimit, "", earlier, ignored)) {
        std::size_t start = 0;
        while (start < earlier.size()) {
            std::size_t end = earlier.find('\n', start);
            if (end == std::string::npos) end = earlier.size();
            if (end > start) all.insert(earlier.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string text = planText(std::vector<std::string>(all.begin(), all.end()));
    // A repeated run over the same choice ends here and leaves the file untouched.
    if (text == earlier) return true;
    ChangingOutputs changing;
    return writeOutFile(out, shown, kPlanName, text, error);
}

int runGroupStep(const std::string& out, const std::string& shown, int droppedVolumes) {
    const std::vector<std::string> folders = runFoldersOf(out);
    if (folders.empty()) {
        errorLine(shown + " holds no run folders (sub-*/[ses-*/]NAME) to make the group files of");
        return 2;
    }
    RunLease lease;
    std::string error;
    if (!leaseOut(out, lease, error)) {
        errorLine(error);
        // A wait cut short by a signal is reported as one: SIGINT, number 2, gives 130. A wait
        // that failed otherwise gives 1.
        return interruptedBy() != 0 ? 128 + interruptedBy() : 1;
    }
    std::vector<InputResult> results;
    std::vector<std::string> inputs;
    int status = 0;
    for (const std::string& folder : folders) {
        RunFolder run = runFolderState(out, folder);
        // A run that is running counts against the status just as a failed or missing one does.
        // The loop goes on, so each folder still gets its row.
        if (run.state != RunState::done) status = 1;
        results.push_back(run.result);
        // `results` and `inputs` go to writeOutPages() side by side: the same index in both means
        // the same folder, so push to both or to neither.
        inputs.push_back(run.input);
    }
    printSummaryTable(results, droppedVolumes);
    bool written = true;
    if (!writeOutPages(results, inputs, out, written) || interruptedBy() != 0) return 128 + interruptedBy();
    // A group file that was not written gives 1 even when the runs are done.
    return written ? status : 1;
}
