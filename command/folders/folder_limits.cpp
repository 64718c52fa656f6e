// The lengths an output folder's names and paths may have.
#include "command/folders/folder_limits.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>

#include "command/runs/host_paths.h"

namespace {

// pathconf gives -1 both when it fails and when the file system sets no limit, so either case
// takes the compile-time fallback, and no negative value reaches the cast to size_t.
std::size_t limitOf(const std::string& out, int name, std::size_t fallback) {
    const long value = ::pathconf(out.c_str(), name);
    return value > 0 ? std::size_t(value) : fallback;
}

std::string bytes(std::size_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

FolderLimits folderLimitsOf(const std::string& out) {
    FolderLimits limits;
    limits.nameMax = limitOf(out, _PC_NAME_MAX, NAME_MAX);
    // The system's path limit counts the terminating null, which std::string sizes leave out: 4096
    // becomes 4095 usable bytes.
    limits.pathMax = limitOf(out, _PC_PATH_MAX, PATH_MAX) - 1;
    limits.pluginPath = kPluginPathLimit;
    return limits;
}

std::string folderLimitProblem(const FolderLimits& limits, const std::string& out, const std::string& folder,
                               const std::string& label, const std::string& sourceName, bool csv) {
    const std::string head = "cannot run on " + label + ": ";
    // Every folder between --out and the output folder, and the output folder with its aside name.
    const std::string below = folder.size() > out.size() ? folder.substr(out.size() + 1) : std::string();
    // Walks the names between slashes: with out "/o" and folder "/o/sub-01/run", below is
    // "sub-01/run", so "sub-01" is measured first and "run" last. After the last name, start is
    // one past the size, which ends the loop.
    for (std::size_t start = 0; start < below.size();) {
        std::size_t end = below.find('/', start);
        if (end == std::string::npos) end = below.size();
        const std::size_t length = end - start;
        const bool last = end == below.size();
        // Only the last name is set aside under a longer one, so only it needs the extra room:
        // with a limit of 255, a holding folder may have 255 bytes and the output folder itself
        // 245.
        if (length + (last ? kAsideRoom : 0) > limits.nameMax)
            return head + "the name of its output folder, " + below.substr(start, end - start) + ", is too long for the "
                   "file system of --out: it has " + bytes(length) + ", and at most " +
                   bytes(limits.nameMax - (last ? kAsideRoom : 0)) + " fit (" + bytes(limits.nameMax) +
                   " less room for ." + "NAME.previous, which it waits under while it is replaced)";
        start = end + 1;
    }
    if (sourceName.size() + kNamedFileRoom > limits.nameMax)
        return head + "its name, " + sourceName + ", is too long for the files named after it in the file system of "
               "--out: it has " + bytes(sourceName.size()) + ", and at most " + bytes(limits.nameMax - kNamedFileRoom) +
               " fit (" + bytes(limits.nameMax) + " less room for endings such as _volumes.tsv)";
    // The longest path is counted with the folder under its aside name: a folder path of 100 bytes
    // and a source name of 10 give 100 + 10 + 1 + max(20, 26) = 137.
    const std::size_t longest = folder.size() + kAsideRoom + 1 + std::max(kLongestInnerPath, sourceName.size() + kNamedFileRoom);
    if (longest > limits.pathMax)
        return head + "the paths in its output folder would have up to " + bytes(longest) + ", more than the " +
               bytes(limits.pathMax) + " the system takes; choose a shorter --out";
    const std::size_t ownCsv = folder.size() + 1 + sourceName.size() + 4;
    const std::size_t linkedCsv = privateCsvPathLength(sourceName);
    // The shorter of the two paths decides, so a deep output folder alone is no reason to refuse
    // an input while the host's short link still fits.
    if (csv && std::min(ownCsv, linkedCsv) > limits.pluginPath)
        return head + "the plug-in's CSV file path, " + bytes(std::min(ownCsv, linkedCsv)) +
               " even through the host's short link, is more than the " + bytes(limits.pluginPath) +
               " the plug-in takes; rename the input to a shorter name, or switch the CSV file off in the settings";
    return {};
}
