// Files the command writes into --out itself.
#include "command/folders/out_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/whole_file.h"
#include "command/inputs/user_file.h"

namespace {

// Kept as arrays, not pointers, so that sizeof less one gives the length without the terminator.
// The marker must begin with this line, or none of its entries are believed.
constexpr char kToolLine[] = "tool: qualmira run\n";
constexpr char kOutputKey[] = "output: ";
constexpr std::size_t kMarkerLimit = 1 << 20;

std::string markerPath(const std::string& out) { return out + "/" + kOutMarkerName; }

// "group.tsv" becomes ".group.tsv.new". recoverOutFiles recognises copies by this leading dot and
// ending, so the two must change together.
std::string copyName(const std::string& name) { return "." + name + ".new"; }

// The names the marker lists; none when there is no marker of ours (or it cannot be read).
std::vector<std::string> listed(const std::string& out) {
    std::vector<std::string> names;
    struct stat info;
    // lstat does not follow links, so a symbolic link in the marker's place counts as no marker.
    if (::lstat(markerPath(out).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return names;
    std::string text, error;
    if (!readBoundedFile(markerPath(out), kMarkerLimit, "", text, error) ||
        text.compare(0, sizeof kToolLine - 1, kToolLine) != 0)
        return names;
    std::size_t start = sizeof kToolLine - 1;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // cut short: names nothing yet
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, sizeof kOutputKey - 1, kOutputKey) != 0) continue;
        // The key is 8 characters, so "output: group.tsv" yields "group.tsv". Lines without the
        // key are skipped.
        std::string name = line.substr(sizeof kOutputKey - 1);
        // Names that could lead out of --out are dropped, because recoverOutFiles unlinks files by
        // what is listed here.
        if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") names.push_back(name);
    }
    return names;
}

bool isListed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Adds the names the marker does not list yet (making the marker when there is none).
bool listInMarker(const std::string& out, const std::string& shown, const std::vector<std::string>& names,
                  std::string& error, const FileCalls& calls) {
    const std::vector<std::string> already = listed(out);
    struct stat info;
    // The tool line is written only when nothing stands at the marker's path; otherwise entries
    // are appended below what is there.
    const bool fresh = ::lstat(markerPath(out).c_str(), &info) != 0;
    std::string text = fresh ? kToolLine : "";
    for (const std::string& name : names)
        if (!isListed(already, name)) text += kOutputKey + name + "\n";
    // Every name is listed already, so the marker is not even opened.
    if (text.empty()) return true;
    OpenedFile marker{};
    // Cleared so that a failure which sets no errno is not explained by a stale one.
    errno = 0;
    bool ok = openFile(marker, calls, markerPath(out).c_str(), FileOpening::kAppending);
    ok = ok && writeFile(marker, text.data(), text.size());
    int number = ok ? 0 : errno;
    errno = 0;
    // The close is tried whenever the file was opened, even after a failed write, but its error
    // counts only if the write succeeded: the first failure is the one reported.
    if (marker.calls != nullptr && !closeFile(marker) && ok) ok = false, number = errno;
    if (!ok) error = writeFailure(shown + "/" + kOutMarkerName, number);
    return ok;
}

// Puts the finished copy in place of `path`: over our own file, or where there is none, never
// over one that appeared since the run looked.
bool putInPlace(const std::string& copy, const std::string& path, bool ours, bool& appeared, const FileCalls& calls) {
    appeared = false;
    if (ours) return renameFile(calls, copy.c_str(), path.c_str());
    // link fails with EEXIST if the name is taken, whereas rename would silently replace the file.
    // Once linked, the content has both names and the copy's is dropped.
    if (::link(copy.c_str(), path.c_str()) == 0) {
        ::unlink(copy.c_str());
        return true;
    }
    appeared = errno == EEXIST;
    // A file system without hard links: looked at once more, then renamed.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
    struct stat info;
    appeared = ::lstat(path.c_str(), &info) == 0;
    if (appeared) errno = EEXIST;
    return !appeared && renameFile(calls, copy.c_str(), path.c_str());
}

}  // namespace

// Looks at both the name and its unfinished copy, such as group.tsv and .group.tsv.new. Being
// listed excuses only a regular file: a link or a folder is refused either way.
std::string outFileProblem(const std::string& out, const std::string& shown, const std::string& name) {
    const std::vector<std::string> names = listed(out);
    for (const std::string& each : {name, copyName(name)}) {
        struct stat info;
        if (::lstat((out + "/" + each).c_str(), &info) != 0) continue;
        const std::string named = shown + "/" + each;
        if (S_ISLNK(info.st_mode)) return "cannot write " + named + ": it is a symbolic link, which is never replaced";
        if (!S_ISREG(info.st_mode)) return "cannot write " + named + ": it is not a file";
        if (!isListed(names, each))
            return named + " exists and is not the output of an earlier run (" + std::string(kOutMarkerName) +
                   " does not list it); remove it or choose another --out";
    }
    return {};
}

void recoverOutFiles(const std::string& out) {
    for (const std::string& name : listed(out)) {
        // The length test comes first because size() - 4 would wrap around for shorter names; it
        // also passes over a bare ".new". Finished outputs such as group.tsv fail the pattern and
        // stay.
        if (name.size() < 5 || name[0] != '.' || name.compare(name.size() - 4, 4, ".new") != 0) continue;
        struct stat info;
        const std::string path = out + "/" + name;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
    }
}

bool listOutFile(const std::string& out, const std::string& shown, const std::string& name, std::string& error,
                 const FileCalls& calls) {
    return listInMarker(out, shown, {name}, error, calls);
}

bool writeOutFile(const std::string& out, const std::string& shown, const std::string& name, const std::string& text,
                  std::string& error, const FileCalls& calls) {
    const std::string copy = out + "/" + copyName(name), path = out + "/" + name;
    // Must be read before listInMarker adds the name. Afterwards every name would look like ours,
    // and a user's file would be renamed over instead of being kept by the link.
    const bool ours = isListed(listed(out), name);
    // Listing comes before the copy exists, so that if the run is cut short at any later point,
    // recoverOutFiles can find the copy through the marker.
    if (!listInMarker(out, shown, {name, copyName(name)}, error, calls)) return false;
    // A copy left by a run cut short went before the run started: one there now is not ours.
    OpenedFile file{};
    errno = 0;
    if (!openFile(file, calls, copy.c_str(), FileOpening::kCreating)) {
        // Returns without removing anything, unlike the failures further down, because this call
        // did not create what stands there.
        error = writeFailure(shown + "/" + copyName(name), errno);
        return false;
    }
    errno = 0;
    bool ok = writeFile(file, text.data(), text.size());
    int number = ok ? 0 : errno;
    errno = 0;
    // Some file systems report a failed write only at close, so the copy counts as finished only
    // when both succeed. The file is closed in either case.
    if (!closeFile(file) && ok) ok = false, number = errno;
    bool appeared = false;
    if (ok) {
        errno = 0;
        if (putInPlace(copy, path, ours, appeared, calls)) return true;
        number = errno;
    }
    error = appeared ? shown + "/" + name + " appeared while it was written; it is left as it is"
                     : writeFailure(shown + "/" + name, number);
    // Until the final step only the copy was touched, so removing it leaves an earlier file as it
    // was. The marker keeps its entries.
    removeFile(calls, copy.c_str());
    return false;
}
