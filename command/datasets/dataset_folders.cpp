// A dataset's output folder as it is.
#include "command/datasets/dataset_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "command/folders/run_lease.h"
#include "command/datasets/run_record.h"
#include "command/folders/output_folder.h"
#include "command/inputs/user_file.h"
#include "command/runs/job_record.h"

namespace {

// 64 MiB for the plan and 1 MiB for a marker or a result record. The group step reads the same
// plan under a limit of its own, so change the two plan limits together.
constexpr std::size_t kPlanLimit = std::size_t(64) << 20;
constexpr std::size_t kRecordLimit = 1 << 20;

// lstat() looks at the entry itself, so a symbolic link to a folder does not count as one and the
// walk cannot leave the output folder through it or go round in a loop.
bool isFolderAt(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as an empty folder; callers cannot
    // tell the two apart.
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir() promises no order, so the names are sorted to visit them in the same order each
    // time.
    std::sort(names.begin(), names.end());
    return names;
}

// The run folders of one subject's or session's folder: every folder in it with the command's
// marker (in a subject's, below its sessions' too).
void addRunFolders(const std::string& out, const std::string& below, bool subject, std::set<std::string>& found) {
    for (const std::string& name : namesIn(out + "/" + below)) {
        const std::string relative = below + "/" + name;
        if (name[0] == '.' || !isFolderAt(out + "/" + relative)) continue;
        // The recursion goes one level down at most: the inner call passes false, so a "ses-"
        // folder inside a session's folder is tested for a marker like its neighbours.
        if (subject && name.rfind("ses-", 0) == 0) {
            addRunFolders(out, relative, false, found);
            continue;
        }
        struct stat info;
        // The marker counts by being there; its content is not read. A folder that an interrupted
        // run left with its marker is therefore listed too, and runFolderState() decides what it
        // is worth.
        if (::lstat((out + "/" + relative + "/" + kMarkerName).c_str(), &info) == 0) found.insert(relative);
    }
}

}  // namespace

std::vector<std::string> runFoldersOf(const std::string& out) {
    std::set<std::string> found;
    for (const std::string& name : namesIn(out))
        if (name.rfind("sub-", 0) == 0 && isFolderAt(out + "/" + name)) addRunFolders(out, name, true, found);
    std::string plan, error;
    // The plan adds the runs that have no folder yet, which would otherwise be absent from the
    // group files instead of shown as missing. The set merges a name found both ways. Blank lines
    // are skipped, and a last line without a line break is taken up to the end of the text.
    if (readBoundedFile(out + "/" + kPlanName, kPlanLimit, "", plan, error)) {
        std::size_t start = 0;
        while (start < plan.size()) {
            std::size_t end = plan.find('\n', start);
            if (end == std::string::npos) end = plan.size();
            if (end > start) found.insert(plan.substr(start, end - start));
            start = end + 1;
        }
    }
    return std::vector<std::string>(found.begin(), found.end());
}

RunFolder runFolderState(const std::string& out, const std::string& folder) {
    RunFolder run;
    run.folder = folder;
    const std::string path = out + "/" + folder;
    InputResult& r = run.result;
    r.folder = path;
    r.subfolder = folder;
    r.label = folder;
    // Stands as the status unless a result record is decoded below or a failure without a reason
    // replaces it.
    r.status = InputStatus::error;
    std::string marker, error, record;
    // Read before the state is known, so that a running, missing or failed run also gets its label
    // and its input when the marker can be read.
    if (readBoundedFile(path + "/" + kMarkerName, kRecordLimit, "", marker, error)) {
        const std::string source = markerValue(marker, "from-input");
        run.input = markerValue(marker, "input");
        r.label = !source.empty() ? source : run.input;
        run.node = markerValue(marker, "node");
        run.job = markerValue(marker, "job");
    }
    LeaseHolder holder;
    // The lease is asked first because a folder being written may look unfinished to
    // checkFolder(), and would be called missing while its run goes on. A lease whose holder is
    // found to be gone does not count, and the folder's content decides.
    if (readLease(leasePathOf(out, path), holder) && leaseGoneReason(holder).empty()) {
        run.state = RunState::running;
        run.why = "on " + holderText(holder, true);
    } else {
        const FolderCheck check = checkFolder(path);
        // The folder set aside changes only the wording for an absent or empty folder, not its
        // state: a finished earlier run kept there still leaves this one missing.
        const FolderCheck aside = checkFolder(asideFolderOf(path));
        switch (check.state) {
            case FolderState::absent:
            case FolderState::empty:
                run.state = RunState::missing;
                run.why = aside.state == FolderState::finished ? "an interrupted run set the earlier one aside"
                                                               : "no run has made it yet";
                break;
            case FolderState::unfinished:
                run.state = RunState::missing;
                run.why = "an interrupted run left it unfinished";
                break;
            // Something else occupies the place, so this is a failure with a reason to show, not a
            // run still to be made.
            case FolderState::foreign:
                run.state = RunState::failed;
                run.why = "the folder " + check.why;
                break;
            case FolderState::notFolder:
                run.state = RunState::failed;
                run.why = "the output folder " + check.why;
                break;
            case FolderState::finished:
                // A finished folder is not yet a successful run: its record must be readable, must
                // decode, and must say completed. Decoding fills `r`, whose reason then becomes
                // the state's.
                if (readBoundedFile(path + "/" + kResultRecordName, kRecordLimit, "", record, error) &&
                    decodeJobRecord(record, r)) {
                    run.state = r.status == InputStatus::completed ? RunState::done : RunState::failed;
                    run.why = r.reason;
                } else {
                    run.state = RunState::failed;
                    run.why = "its record " + std::string(kResultRecordName) + " is missing or damaged";
                }
                break;
        }
    }
    // A running or missing run has no result to show, so the group files get its state as the
    // reason, for example "missing: no run has made it yet".
    if (run.state != RunState::done && run.state != RunState::failed) {
        r.haveRecords = false;
        r.reason = std::string(runStateName(run.state)) + ": " + run.why;
    } else if (run.state == RunState::failed && r.reason.empty()) {
        // Reached by the failures that no record explains, such as a foreign folder or a damaged
        // record; a reason that came with a record is kept as it is.
        r.status = InputStatus::failed;
        r.reason = run.why;
    }
    return run;
}

const char* runStateName(RunState state) {
    switch (state) {
        case RunState::done: return "done";
        case RunState::failed: return "failed";
        case RunState::running: return "running";
        case RunState::missing: return "missing";
    }
    // For a value outside the enumeration. The switch has no default, so that a compiler can warn
    // when a new state is not handled.
    return "missing";
}

std::string planText(const std::vector<std::string>& folders) {
    std::string text;
    // The plan holds one folder per line, so a name with a line break would be read back as two
    // runs. Such a run is left out and is listed once its folder exists with a marker.
    for (const std::string& folder : folders)
        if (folder.find_first_of("\n\r") == std::string::npos) text += folder + "\n";
    return text;
}
