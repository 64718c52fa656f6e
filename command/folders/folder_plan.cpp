// Planning the output folders of a run.
#include "command/folders/folder_plan.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "command/folders/folder_limits.h"
#include "command/folders/folder_names.h"
#include "command/folders/folder_removal.h"
#include "command/folders/out_files.h"
#include "command/folders/output_folder.h"
#include "command/inputs/user_paths.h"
#include "command/products/group_files.h"
#include "command/products/group_table.h"
#include "command/products/out_index.h"
#include "command/products/pages/index_page.h"
#include "command/terminal/command_name.h"
#include "nifti/nifti_format.h"
#include "common/system_reason.h"

// Checks run from cheap to costly: the text of the path, what already stands there, making the
// folders, and last a real write. The first failure is returned.
std::string prepareOutRoot(const std::string& out, const std::string& given) {
    // The records of a run hold one path a line.
    if (out.find_first_of("\n\r") != std::string::npos)
        return "cannot use the output folder: its name holds a line break, which the output folders' records cannot hold";
    struct stat info;
    // stat follows links, so a link to an existing folder is accepted as --out. When it fails,
    // lstat looks at the entry itself and tells a dangling link from a path that does not exist
    // yet.
    if (::stat(out.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return "cannot use the output folder " + given + ": it is a file";
    } else if (::lstat(out.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return "cannot use the output folder " + given + ": it is a symbolic link to nothing";
    }
    std::error_code failed;
    // Makes missing parents too and accepts a folder that is already there. The error_code form
    // reports file system failures here instead of throwing.
    std::filesystem::create_directories(std::filesystem::u8path(out), failed);
    if (failed) return "cannot write into the output folder " + given + ": " + failed.message();
    std::string probe = out + "/.qualmira-probe-XXXXXX";
    // Permission bits would not show a read-only file system, so a file is really created. mkstemp
    // writes the unique name into probe itself, which is why the string is passed as a mutable
    // buffer and why the unlink below finds the right file.
    int fd = ::mkstemp(&probe[0]);
    if (fd < 0) return "cannot write into the output folder " + given + ": " + systemReason(errno, probe);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// The order matters: the folders above are checked first, recovery then settles what an
// interrupted run left, and only after that is the folder's state read. Checking before recovery
// would judge a state that recovery may change.
std::string outputFolderProblem(const std::string& out, const std::string& folder) {
    const std::string shown = shownPath(folder);
    std::string parent;
    std::string problem = parentProblem(out, folder, parent);
    if (!problem.empty()) return "cannot use the output folder " + shownPath(parent) + ": " + problem;
    std::string note, error;
    if (!recoverFolder(folder, note, error)) return error;
    // A recovery with something to tell is reported but does not stop the plan.
    if (!note.empty()) errorLine(shown + ": " + note);
    const FolderCheck check = checkFolder(folder);
    if (check.state == FolderState::notFolder) return "cannot use the output folder " + shown + ": " + check.why;
    if (check.state == FolderState::foreign) return shown + " " + check.why;
    // Only a finished run has to be set aside and removed, so its claims are tested for removal in
    // that state alone.
    const std::string removal = check.state == FolderState::finished ? removalProblem(folder, check.claims) : std::string();
    if (!removal.empty())
        return "cannot replace the earlier run in " + shown + ": this user may not remove it (" + removal +
               "); remove it as its owner or choose another --out";
    return {};
}

// The two lists are matched by position: names needs one entry for each input, in the same order.
// Both folder and out are filled in here, and leaseFolders relies on them.
void nameFolders(std::vector<PlannedInput>& inputs, const std::vector<std::string>& names, const std::string& out) {
    const std::vector<std::string> unique = uniqueFolderNames(names);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].folder = out + "/" + unique[i];
        inputs[i].out = out;
    }
}

bool leaseFolders(const std::vector<PlannedInput>& inputs, std::vector<RunLease>& leases, std::string& error) {
    std::vector<std::string> folders;
    for (const PlannedInput& input : inputs) folders.push_back(input.folder);
    std::sort(folders.begin(), folders.end());
    leases.clear();
    // Room for every lease is reserved up front, so adding one does not move those already taken.
    leases.reserve(folders.size());
    for (const std::string& folder : folders) {
        leases.emplace_back();
        // nameFolders gives all inputs the same out, so the first one's serves for every folder.
        // With no inputs the loop does not run, and front() is not reached.
        const std::string out = inputs.front().out;
        if (!waitForLease(leasePathOf(out, folder), "another run into " + shownPath(folder) + " to finish", 0,
                          leases.back(), error))
            return false;
    }
    return true;
}

// Gathers the problems of all inputs instead of stopping at the first, so the user sees them
// together; an empty result means the run may go ahead. The inputs keep their folder names even
// when problems are returned.
std::vector<std::string> planFolders(std::vector<PlannedInput>& inputs, const std::vector<std::string>& names,
                                     const std::string& out, const std::string& given, bool csv) {
    std::vector<std::string> errors;
    nameFolders(inputs, names, out);
    const FolderLimits limits = folderLimitsOf(out);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // An input without a path is the phantom, which has no file name to take a stem from.
        const std::string stem = inputs[i].path.empty() ? std::string("phantom") : niftiStem(fileNameOf(inputs[i].path));
        std::string problem = folderLimitProblem(limits, out, inputs[i].folder, inputs[i].label, stem, csv);
        // outputFolderProblem may recover things on disk, so it is asked only once the lengths
        // fit. Each input thus adds at most one problem in this loop.
        if (problem.empty()) problem = outputFolderProblem(out, inputs[i].folder);
        if (!problem.empty()) errors.push_back(problem);
    }
    // A copy of --out's own files that a run cut short left goes, whatever this run writes.
    recoverOutFiles(out);
    const bool earlierIndex = inputs.size() > 1 && holdsEarlierIndex(out);
    // The group files are checked only for a run of several inputs; a single input is not refused
    // because of them.
    if (inputs.size() > 1) {
        for (const char* name : groupFileNames()) {
            std::string problem = outFileProblem(out, given, name);
            // An index recognised as an earlier one is exempt from refusal here, and is entered in
            // the marker at the end instead.
            if (!problem.empty() && !(earlierIndex && std::string(name) == kIndexName)) errors.push_back(problem);
        }
    }
    // Inputs are read one after the other: none may lie in a folder that an input replaces.
    for (const PlannedInput& input : inputs) {
        // Each input is compared with every output folder, its own included, since replacing that
        // one would also take the input away. The break keeps it to one message per input.
        for (const PlannedInput& other : inputs) {
            if (input.path.empty() || !liesInside(input.path, other.folder)) continue;
            errors.push_back("cannot run on " + input.label + ": it lies inside " + shownPath(other.folder) +
                             ", which this run replaces; move it elsewhere or choose another --out");
            break;
        }
    }
    // Taken on as the command's own only by a run that goes ahead.
    std::string error;
    // This writes to the marker, so it waits until all checks have passed; its own failure still
    // becomes a problem that stops the run.
    if (errors.empty() && earlierIndex && !listOutFile(out, given, kIndexName, error)) errors.push_back(error);
    return errors;
}

