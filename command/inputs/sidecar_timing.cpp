// The repetition time a dataset's sidecars give an input.
#include "command/inputs/sidecar_timing.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "command/inputs/bids_name.h"
#include "command/inputs/user_file.h"
#include "common/json_value.h"
#include "nifti/nifti_format.h"

namespace {

// A sidecar is a few kilobytes; anything much larger is not one.
constexpr std::size_t kSidecarLimit = 1 << 20;

// A sidecar applies when its suffix equals the input's and each of its entities is among the
// input's, which may have more. So task-rest_bold applies to sub-01_task-rest_run-1_bold, and the
// same name with run-2 added does not. The empty suffix is refused because two names without one
// would compare equal.
bool appliesTo(const BidsName& sidecar, const BidsName& input) {
    if (sidecar.suffix != input.suffix || sidecar.suffix.empty()) return false;
    for (const auto& entity : sidecar.entities)
        if (std::find(input.entities.begin(), input.entities.end(), entity) == input.entities.end()) return false;
    return true;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // The result is never empty: "scan.nii" gives "." and "/scan.nii" gives "/". The climb in
    // applicableSidecars stops at these two.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isLayoutFolder(const std::string& name) {
    return name == "func" || name.compare(0, 4, "sub-") == 0 || name.compare(0, 4, "ses-") == 0;
}

// The applicable sidecars of one folder, the more specific first (then by name).
std::vector<std::string> sidecarsIn(const std::string& folder, const BidsName& input, const std::string& beside) {
    std::vector<std::pair<std::size_t, std::string>> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test comes first so that size() - 5 cannot wrap below zero. In the
            // input's own folder the beside name is already at the head of the caller's list.
            if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0 || name == beside) continue;
            const BidsName candidate = parseBidsName(name.substr(0, name.size() - 5));
            if (appliesTo(candidate, input)) found.push_back({candidate.entities.size(), name});
        }
        ::closedir(dir);
    }
    // readdir promises no order, so the sort makes the choice repeatable: a name with three
    // entities comes before one with two, and equal counts go by name.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> paths;
    for (const auto& entry : found) paths.push_back(folder + "/" + entry.second);
    return paths;
}

}  // namespace

std::vector<std::string> applicableSidecars(const std::string& path) {
    const std::string stem = niftiStem(nameOf(path));
    const BidsName input = parseBidsName(stem);
    std::string folder = folderOf(path);
    const std::string beside = stem + ".json";
    // Listed without a look at whether it exists; sidecarTiming skips it when it does not.
    std::vector<std::string> paths = {folder + "/" + beside};
    if (input.entities.empty()) return paths;  // no BIDS name: nothing to inherit from
    // The stop test looks at the folder just searched, before the step up. From /data/sub-01/func
    // the loop searches func, sub-01 and then /data, whose name is no layout name, so the top is
    // still searched before the loop ends.
    for (bool more = true; more;) {
        const std::vector<std::string> here = sidecarsIn(folder, input, beside);
        paths.insert(paths.end(), here.begin(), here.end());
        // Up through the subject's layout to the dataset's top, and no further.
        more = isLayoutFolder(nameOf(folder)) && folder != "/" && folder != ".";
        folder = folderOf(folder);
    }
    return paths;
}

SidecarTiming sidecarTiming(const std::string& path) {
    SidecarTiming timing;
    for (const std::string& sidecar : applicableSidecars(path)) {
        // A missing sidecar is ordinary, so whatever this check reports is skipped without a note.
        if (!inputFileProblem(sidecar, "").empty()) continue;
        std::string bytes, error;
        JsonValue root;
        if (!readBoundedFile(sidecar, kSidecarLimit, "the sidecar ", bytes, error) || !parseJson(bytes, root, error) ||
            root.kind != JsonValue::Kind::object) {
            timing.notes.push_back("the sidecar " + sidecar + " is passed over: " +
                                   (error.empty() ? std::string("it is not a JSON object") : error));
            continue;
        }
        const JsonValue* tr = root.member("RepetitionTime");
        // Written as !(x > 0.0) so that NaN is refused as well. A sidecar without a usable value
        // does not end the search: the next, less specific one is tried.
        if (tr == nullptr || tr->kind != JsonValue::Kind::number || !(tr->number > 0.0) || !std::isfinite(tr->number))
            continue;
        timing.found = true;
        timing.seconds = tr->number;
        timing.file = sidecar;
        break;
    }
    return timing;
}
