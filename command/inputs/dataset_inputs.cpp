// The functional runs of a dataset folder.
#include "command/inputs/dataset_inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "command/inputs/user_paths.h"
#include "common/name_endings.h"

namespace {

// Finds the functional runs of one subject or of a whole dataset by walking its folders.
// findDatasetInputs decides from the folder's own name which of the two it has, and addSubject
// then gathers a subject's func/ before those of its sessions. Listings go through namesIn with a
// test for the wanted kind of entry, and the results are appended to one shared list, so its order
// follows the walk.
bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

bool isRegularFile(const std::string& path) {
    // stat follows links, so a link to a regular file counts as one, and a dangling link does not.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The names in `folder` that `wanted` takes, sorted; none when it cannot be read.
std::vector<std::string> namesIn(const std::string& folder, bool (*wanted)(const std::string& path, const std::string& name)) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && wanted(folder + "/" + name, name)) names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives names in no set order; sorting keeps the order of the runs the same from one
    // call to the next.
    std::sort(names.begin(), names.end());
    return names;
}

bool isSession(const std::string& path, const std::string& name) { return startsWith(name, "ses-") && isFolder(path); }
bool isSubject(const std::string& path, const std::string& name) { return startsWith(name, "sub-") && isFolder(path); }
bool isBold(const std::string& path, const std::string& name) {
    return (endsWith(name, "_bold.nii") || endsWith(name, "_bold.nii.gz")) && isRegularFile(path);
}

void addFunctional(const std::string& folder, const std::string& subfolder, std::vector<DatasetInput>& found) {
    // A missing func/ yields no names, so a subject with sessions only needs no special case.
    for (const std::string& name : namesIn(folder + "/func", &isBold))
        found.push_back(DatasetInput{folder + "/func/" + name, subfolder});
}

// A subject's runs: its func/ and each session's.
void addSubject(const std::string& folder, const std::string& subject, std::vector<DatasetInput>& found) {
    addFunctional(folder, subject, found);
    for (const std::string& session : namesIn(folder, &isSession))
        addFunctional(folder + "/" + session, subject + "/" + session, found);
}

}  // namespace

bool isFolder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool findDatasetInputs(const std::string& folder, std::vector<DatasetInput>& found, std::string& error) {
    found.clear();
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The name is taken from the absolute path, so that `.` inside `sub-01` is still recognised as
    // a subject's folder.
    const std::string name = fileNameOf(absolutePath(root));
    if (startsWith(name, "sub-")) {
        addSubject(root, name, found);
    } else {
        for (const std::string& subject : namesIn(root, &isSubject)) addSubject(root + "/" + subject, subject, found);
    }
    // An unreadable folder ends here too, since namesIn reports it as empty.
    if (!found.empty()) return true;
    error = "cannot run on " + folder + ": it holds no *_bold.nii or *_bold.nii.gz file in " +
            (startsWith(name, "sub-") ? "func/ or ses-*/func/" : "sub-*/func/ or sub-*/ses-*/func/");
    return false;
}
