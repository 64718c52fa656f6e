// The participant level on this machine.
#include "command/datasets/participant.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command/datasets/dataset_folders.h"
#include "command/datasets/group_step.h"
#include "command/folders/run_lease.h"
#include "command/datasets/run_record.h"
#include "command/folders/output_folder.h"
#include "command/inputs/user_file.h"
#include "command/inputs/user_paths.h"
#include "command/runs/interruption.h"
#include "command/runs/job_record.h"
#include "command/runs/run_inputs.h"
#include "command/terminal/command_name.h"
#include "common/file_sink.h"

namespace {

// Splits a participant's runs into those whose folder already holds a matching completed result
// and those still to be made, and gives the second group to runEachInput with two hooks. The
// starting hook takes the folder's lease, recovers what an earlier writer left and decides whether
// the folder may be used. The ended hook stores the reason of a run that ended in an error, while
// the lease is still held, and then releases the lease. Both hooks share the lease list, indexed
// like the inputs. A lone writer then also writes the plan and runs the group step.
constexpr std::size_t kRecordLimit = 1 << 20;

// A test's pause: QUALMIRA_TEST_PAUSE="K:PIPE" makes shard K wait, before its second run, until
// the named pipe PIPE is opened and closed by the test; nothing else reads the variable.
void testPause(int shard, int runsStarted) {
    const char* pause = std::getenv("QUALMIRA_TEST_PAUSE");
    // The count is of runs that passed the starting hook's checks before this one, so 1 means the
    // second run; a run the hook refuses is not counted.
    if (pause == nullptr || runsStarted != 1) return;
    const std::string text = pause;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.substr(0, colon) != std::to_string(shard)) return;
    // Opening a named pipe for reading blocks until a writer opens it, and the reads below return
    // 0 once that writer has closed it.
    const int fd = ::open(text.substr(colon + 1).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    ::close(fd);
}

// Lets FileSink, which holds a plain function pointer and a context, reach a member of
// OutputFolder; the context must therefore be the OutputFolder itself.
bool claimInFolder(void* folder, const std::string& relative, std::string& error) {
    return static_cast<OutputFolder*>(folder)->claim(relative, error);
}

// Leaves the reason a run could not be made in its folder, which then counts as a failed run.
void keepFailure(const PlannedInput& input, const InputResult& result) {
    ChangingOutputs changing;
    // Nothing is stored after an interruption, so a run that was merely stopped is not marked as
    // failed.
    if (interruptedBy() != 0) return;
    OutputFolder folder;
    FileSink sink;
    sink.claim = &claimInFolder;
    sink.context = &folder;
    sink.folder = input.folder;
    std::string error, note;
    InputResult kept = result;
    kept.haveRecords = false;
    // What a run that ended without a result left (a child killed mid-write) comes back first.
    if (!recoverFolder(input.folder, note, error)) {
        errorLine(error);
        return;
    }
    if (!note.empty()) errorLine(subfolderOf(input) + ": " + note);
    // The steps stop at the first one that fails, leaving its error for the message below. The
    // commit comes last, after both the reason and the record are written. The stored status is
    // not completed, so upToDate later answers "failed" and the run is tried again.
    if (folder.open(input.folder, input.path, error, input.out, systemFileCalls(), input.record) &&
        sink.write(kFailureName, result.reason + "\n", error) &&
        sink.write(kResultRecordName, encodeJobRecord(kept), error) && folder.commit(error))
        return;
    errorLine("cannot keep the reason in " + input.folder + ": " + error);
}

// The result a finished folder keeps, for the summary of a run that was up to date.
void keptResult(const PlannedInput& input, InputResult& result) {
    std::string text, error;
    result.label = input.label;
    result.folder = input.folder;
    result.subfolder = subfolderOf(input);
    // The names are set first, so a result whose record cannot be read still says which run it
    // belongs to.
    if (readBoundedFile(input.folder + "/" + kResultRecordName, kRecordLimit, "", text, error))
        decodeJobRecord(text, result);
}

}  // namespace

// Tests the folder's state first, then its result record and marker, then the stored status, and
// compares the "from-" lines last. `why` is left empty when the answer is true.
bool upToDate(const std::string& out, const DatasetRun& run, const std::string& record, std::string& why) {
    const std::string folder = out + "/" + run.folder;
    const FolderCheck check = checkFolder(folder);
    if (check.state == FolderState::absent || check.state == FolderState::empty) {
        why = "new";
        return false;
    }
    if (check.state != FolderState::finished) {
        why = check.state == FolderState::unfinished ? "unfinished" : "cannot be written";
        return false;
    }
    InputResult kept;
    std::string text, error, recorded, node, job;
    if (!readBoundedFile(folder + "/" + kResultRecordName, kRecordLimit, "", text, error) ||
        !decodeJobRecord(text, kept) || !recordedLines(folder, recorded, node, job)) {
        why = "made without a record";
        return false;
    }
    // A failed run is redone even when its input and options are unchanged.
    if (kept.status != InputStatus::completed) {
        why = "failed";
        return false;
    }
    // With "from-size: 100" recorded and "from-size: 120" now, `why` becomes "changed: the input's
    // size".
    const std::string difference = recordDifference(recorded, record);
    why = difference.empty() ? "" : "changed: " + difference;
    return difference.empty();
}

int runParticipant(const ParticipantWork& work, const PluginLibrary& plugin) {
    std::vector<PlannedInput> inputs;
    std::vector<InputResult> current;  // the runs that are up to date
    std::vector<std::string> folders;
    for (const DatasetRun& run : work.runs) {
        // Up-to-date runs are listed too, because the plan names the folders of all the runs, not
        // just of those made now.
        folders.push_back(run.folder);
        const std::string record = madeFromLines(run, work.options);
        // The node and job lines go into the stored record but not into `record`, which is what
        // upToDate compares; otherwise a run made on another node would look changed.
        PlannedInput input{run.relative, run.path, work.out + "/" + run.folder, work.out, record + madeWhereLines()};
        std::string why;
        // An empty record means the input could not be looked at; such a run counts as not up to
        // date and goes on to be made.
        if (!work.rerun && !record.empty() && upToDate(work.out, run, record, why)) {
            current.emplace_back();
            keptResult(input, current.back());
            continue;
        }
        inputs.push_back(input);
    }
    std::printf("%zu of %zu runs are up to date\n", current.size(), work.runs.size());
    std::fflush(stdout);

    std::vector<std::unique_ptr<RunLease>> leases(inputs.size());
    int started = 0;
    InputHooks hooks;
    hooks.starting = [&](std::size_t i, InputResult& result) {
        const PlannedInput& input = inputs[i];
        result.label = input.label;
        result.folder = input.folder;
        result.subfolder = subfolderOf(input);
        // The status starts as error, which the ended hook may store in the folder. Refusals that
        // must leave the folder untouched change it to failed.
        result.status = InputStatus::error;
        // Never through a link or over a file among the subject's and session's folders.
        std::string parent, problem = parentProblem(input.out, input.folder, parent);
        if (!problem.empty()) {
            result.status = InputStatus::failed;
            result.reason = "cannot use the output folder " + shownPath(parent) + ": " + problem;
            errorLine(result.reason);
            return false;
        }
        leases[i].reset(new RunLease());
        LeaseHolder holder;
        std::string note, error;
        const LeaseOutcome outcome = leases[i]->take(leasePathOf(input.out, input.folder), holder, note, error);
        // The status stays error here, and the held() test in the ended hook is what keeps this
        // reason out of the other writer's folder.
        if (outcome == LeaseOutcome::held) {
            result.reason = "being written by another writer, on " + holderText(holder, true);
            errorLine(input.label + ": " + result.reason);
            return false;
        }
        if (outcome == LeaseOutcome::failed) {
            result.reason = error;
            errorLine(error);
            return false;
        }
        if (!note.empty()) errorLine(input.label + ": " + note);
        // Under the lease: what an interrupted writer left, and what another writer finished meanwhile.
        if (!recoverFolder(input.folder, note, error)) {
            result.reason = error;
            errorLine(error);
            // Dropping the lease also stops the ended hook from writing a reason into a folder
            // that could not be recovered.
            leases[i].reset();
            return false;
        }
        if (!note.empty()) errorLine(subfolderOf(input) + ": " + note);
        const FolderCheck check = checkFolder(input.folder);
        // Any other state, a finished folder included, lets the run go on. The check follows the
        // recovery because recovery can change the state.
        if (check.state == FolderState::foreign || check.state == FolderState::notFolder) {
            result.status = InputStatus::failed;
            result.reason = check.state == FolderState::foreign ? subfolderOf(input) + " " + check.why
                                                                : "cannot use the output folder " +
                                                                      subfolderOf(input) + ": " + check.why;
            errorLine(result.reason);
            leases[i].reset();
            return false;
        }
        testPause(work.shard, started++);
        return true;
    };
    hooks.ended = [&](std::size_t i, InputResult& result) {
        // The lease pointer is null when the starting hook refused the run early, so it is tested
        // before held(). The reason has to be written before the reset below gives the folder up.
        if (result.status == InputStatus::error && !result.haveRecords && leases[i] && leases[i]->held())
            keepFailure(inputs[i], result);
        leases[i].reset();
    };
    std::vector<InputResult> results;
    const int stopped = runEachInput(inputs, work.settings, plugin, work.jobs, hooks, results);
    // A stopped command returns before the plan and the group files are written.
    if (stopped != 0) return stopped;

    int status = 0;
    for (const InputResult& r : results)
        if (r.status != InputStatus::completed) status = 1;
    if (!work.lone) return status;
    std::string error;
    // A plan that cannot be written makes the exit status 1 but does not hold back the group step,
    // whose own non-zero status takes precedence.
    if (!writePlan(work.out, work.shownOut, folders, error)) {
        errorLine(error);
        status = 1;
    }
    const int group = runGroupStep(work.out, work.shownOut, work.settings.dropVolumes);
    return group != 0 ? group : status;
}
