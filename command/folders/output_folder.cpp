// The command's output folders: the marker, replacing an earlier finished folder, recovery.
#include "command/folders/output_folder.h"

#include "common/whole_file.h"
#include "common/system_reason.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Makes, claims, commits and rolls back the folder one run writes into, using a marker file inside
// it as the record of what may be deleted. open sets an earlier finished folder aside by rename
// and writes the marker's header; claim adds a line before its entry is made; commit closes the
// marker and deletes the folder set aside, while rollBack deletes the claimed entries and renames
// the earlier folder back. checkFolder classifies a folder by reading that marker, and
// recoverFolder uses two such results to settle what an interrupted run left.
constexpr char kToolLine[] = "tool: qualmira run";
constexpr char kOutputKey[] = "output: ";
constexpr std::size_t kMarkerLimit = 1 << 20;

// A folder-relative name as the marker may hold it: no absolute path, no empty, "." or ".." part.
bool plainRelative(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    // One trailing slash marks a folder and is dropped before the split: "a/b/" gives the parts a
    // and b and passes, while "a//" keeps an empty second part and fails.
    std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = body.find('/', start);
        std::string part = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

// The claims of the folder's marker; false when it has none of ours.
bool readMarker(const std::string& folder, std::vector<std::string>& claims) {
    // O_NONBLOCK keeps the open from hanging when a FIFO bears the marker's name; the S_ISREG test
    // then turns it down before anything is read.
    int fd = ::open((folder + "/" + kMarkerName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && std::size_t(info.st_size) <= kMarkerLimit;
    char buffer[4096];
    while (ok) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        ok = got >= 0 && text.size() + std::size_t(got) <= kMarkerLimit;
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    claims.clear();
    // A run cut short between making the marker and writing its first line leaves this much of it;
    // with nothing else in the folder, what is there is that run's.
    const std::string toolLine = std::string(kToolLine) + "\n";
    // The full line with its newline is 19 bytes, so a marker of "tool: qua" (9 bytes) or an empty
    // one is accepted with no claims, and findUnclaimed then reports whatever else is there.
    if (ok && text.size() < toolLine.size() && toolLine.compare(0, text.size(), text) == 0) return true;
    if (!ok || text.compare(0, toolLine.size(), toolLine) != 0) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a line cut short by an interruption names nothing yet
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // sizeof counts the terminating zero, hence the - 1: the key is 8 characters, and "output:
        // a/b.txt" yields a/b.txt. Version, input and other lines are passed over.
        if (line.compare(0, sizeof kOutputKey - 1, kOutputKey) != 0) continue;
        std::string name = line.substr(sizeof kOutputKey - 1);
        // Claims decide what removeClaimed deletes, so a single name that could lead out of the
        // folder disqualifies the whole marker. The names collected up to then stay in claims and
        // must not be used.
        if (!plainRelative(name)) return false;
        claims.push_back(name);
    }
    return true;
}

bool claimed(const std::vector<std::string>& claims, const std::string& name) {
    return std::find(claims.begin(), claims.end(), name) != claims.end();
}

// Entries below `folder` that no claim names (folders with a trailing '/'), without following links.
void findUnclaimed(const std::string& folder, const std::string& prefix, const std::vector<std::string>& claims,
                   std::vector<std::string>& unclaimed) {
    DIR* dir = ::opendir((folder + "/" + prefix).c_str());
    if (dir == nullptr) {
        unclaimed.push_back(prefix.empty() ? "." : prefix);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || (prefix.empty() && name == kMarkerName)) continue;
        std::string relative = prefix + name;
        struct stat info;
        // lstat sees a link to a folder as a link, so it gets no slash and a claim of "plots/"
        // does not cover it.
        bool isFolder = ::lstat((folder + "/" + relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (isFolder) relative += "/";
        if (!claimed(claims, relative)) {
            unclaimed.push_back(relative);
        } else if (isFolder) {
            findUnclaimed(folder, relative, claims, unclaimed);
        }
    }
    ::closedir(dir);
}

bool isEmptyFolder(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    }
    ::closedir(dir);
    return empty;
}

// Removes what the claims name (later claims first), the marker and, unless `keepFolder`, the
// folder itself. False when something else is still in it.
bool removeClaimed(const std::string& folder, const std::vector<std::string>& claims, bool keepFolder) {
    // The first refusal is the reason (errno on false): the folder left not empty follows from it.
    int first = 0;
    auto note = [&first](int result) {
        if (result != 0 && errno != ENOENT && first == 0) first = errno;
    };
    // A folder has to be claimed before what goes into it, so going backwards empties it first:
    // "a/b.txt" is unlinked before rmdir is tried on "a/".
    for (auto at = claims.rbegin(); at != claims.rend(); ++at) {
        std::string path = folder + "/" + *at;
        note(at->back() == '/' ? ::rmdir(path.c_str()) : ::unlink(path.c_str()));
    }
    // The marker goes after the entries, so a removal cut short still leaves the list that makes
    // the rest recognisable.
    note(::unlink((folder + "/" + kMarkerName).c_str()));
    const bool removed = keepFolder ? isEmptyFolder(folder) : ::rmdir(folder.c_str()) == 0 || errno == ENOENT;
    if (!removed && first != 0) errno = first;
    return removed;
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) out += (i > 0 ? ", " : "") + names[i];
    if (names.size() > 3) out += " and " + std::to_string(names.size() - 3) + " more";
    return out;
}

}  // namespace

FolderCheck checkFolder(const std::string& folder) {
    FolderCheck check;
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            check.state = FolderState::notFolder;
            check.why = systemReason(errno, folder);
        }
        return check;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        check.state = FolderState::notFolder;
        check.why = S_ISLNK(info.st_mode) ? "it is a symbolic link, which is never replaced" : "it is a file";
        return check;
    }
    if (isEmptyFolder(folder)) {
        check.state = FolderState::empty;
        return check;
    }
    // Set before the tests below so that each early return reports foreign; only a folder that
    // passes them all gets another state.
    check.state = FolderState::foreign;
    if (!readMarker(folder, check.claims)) {
        check.why = std::string("exists and is not the output of an earlier run (it has no ") + kMarkerName +
                    "); remove it or choose another --out";
        return check;
    }
    std::vector<std::string> unclaimed;
    findUnclaimed(folder, "", check.claims, unclaimed);
    std::sort(unclaimed.begin(), unclaimed.end());
    if (!unclaimed.empty()) {
        check.why = "holds files that are not the output of an earlier run (" + listed(unclaimed) +
                    "); remove them or choose another --out";
        return check;
    }
    // A claim alone proves nothing, because it is written before the file exists: one of these
    // files must be both claimed and present as a regular file for the run to count as ended.
    bool results = false;
    for (const char* last : {"results.json", kFailureName})
        results = results || (claimed(check.claims, last) && ::lstat((folder + "/" + last).c_str(), &info) == 0 &&
                              S_ISREG(info.st_mode));
    check.state = results ? FolderState::finished : FolderState::unfinished;
    return check;
}

namespace {

// The folders strictly between `base` and `folder`, outermost first; none unless `folder` lies below `base`.
std::vector<std::string> parentsBetween(const std::string& base, const std::string& folder) {
    std::vector<std::string> parents;
    if (base.empty() || folder.compare(0, base.size() + 1, base + "/") != 0) return parents;
    // With base "out" and folder "out/a/b/c" the search starts at index 4 and cuts at 5 and 7,
    // giving "out/a" and "out/a/b".
    for (std::size_t at = folder.find('/', base.size() + 1); at != std::string::npos; at = folder.find('/', at + 1))
        parents.push_back(folder.substr(0, at));
    return parents;
}

}  // namespace

std::string parentProblem(const std::string& base, const std::string& folder, std::string& parent) {
    for (const std::string& between : parentsBetween(base, folder)) {
        struct stat info;
        if (::lstat(between.c_str(), &info) != 0) continue;
        parent = between;
        if (S_ISLNK(info.st_mode)) return "it is a symbolic link, which is never followed";
        if (!S_ISDIR(info.st_mode)) return "it is a file";
    }
    return {};
}

// Stays in the same parent, so that setting aside and restoring are single renames: "out/set"
// becomes "out/.set.previous", and a bare "set" becomes "./.set.previous".
std::string asideFolderOf(const std::string& folder) {
    std::size_t at = folder.find_last_of('/');
    std::string parent = at == std::string::npos ? std::string(".") : folder.substr(0, at);
    std::string name = at == std::string::npos ? folder : folder.substr(at + 1);
    return parent + "/." + name + ".previous";
}

// Both places are classified before either is touched, and the pair of states picks the action.
// With nothing set aside, only an unfinished folder is removed; every other state there is left
// for open to judge.
bool recoverFolder(const std::string& folder, std::string& note, std::string& error) {
    note.clear();
    const std::string aside = asideFolderOf(folder);
    FolderCheck earlier = checkFolder(aside);
    FolderCheck now = checkFolder(folder);
    if (earlier.state == FolderState::absent) {
        if (now.state != FolderState::unfinished) return true;
        if (!removeClaimed(folder, now.claims, false)) {
            error = "cannot remove the unfinished folder an interrupted run left in " + folder;
            return false;
        }
        note = "removed the unfinished folder an interrupted run left";
        return true;
    }
    if (earlier.state != FolderState::finished) {
        error = aside + " is in the way of setting an earlier run aside and is not the command's; remove it";
        return false;
    }
    // With both finished, the new folder already has its result and wins, so the one set aside is
    // the leftover.
    if (now.state == FolderState::finished) {
        if (!removeClaimed(aside, earlier.claims, false)) {
            error = "cannot remove " + aside + ", the earlier run a completed run replaced: " + systemReason(errno, aside) +
                    "; remove it as its owner";
            return false;
        }
        note = "an interrupted run had completed it; the earlier run it replaced is removed";
        return true;
    }
    // The place must be free before the rename. A foreign folder or a file there leaves cleared
    // false, so nothing is deleted and the folder set aside stays where it is.
    bool cleared = now.state == FolderState::absent ||
                   (now.state == FolderState::empty && ::rmdir(folder.c_str()) == 0) ||
                   (now.state == FolderState::unfinished && removeClaimed(folder, now.claims, false));
    if (!cleared || ::rename(aside.c_str(), folder.c_str()) != 0) {
        error = "cannot restore the earlier run an interrupted run set aside in " + aside;
        return false;
    }
    note = "restored the earlier finished run that an interrupted run had set aside";
    return true;
}

OutputFolder::~OutputFolder() { rollBack(); }

bool OutputFolder::open(const std::string& folder, const std::string& input, std::string& error,
                        const std::string& base, const FileCalls& calls, const std::string& record) {
    folder_ = folder;
    calls_ = &calls;
    claims_.clear();
    madeParents_.clear();
    std::string parent;
    // Parents are examined before any is made, because mkdir answers EEXIST for a file or a link
    // as well, and makeParents accepts that.
    error = parentProblem(base, folder, parent);
    if (!error.empty()) error = "cannot use the output folder " + parent + ": " + error;
    if (!error.empty() || !makeParents(base, error)) return false;
    FolderCheck check = checkFolder(folder);
    wasEmpty_ = check.state == FolderState::empty;
    if (check.state == FolderState::finished) {
        errno = 0;
        if (!renameFile(*calls_, folder.c_str(), asideFolderOf(folder).c_str())) {
            error = "cannot set the earlier run in " + folder + " aside: " + systemReason(errno, folder);
            return false;
        }
        setAside_ = true;
    } else if (check.state == FolderState::notFolder) {
        error = "cannot use the output folder " + folder + ": " + check.why;
        removeMadeParents();
        return false;
    } else if (check.state != FolderState::absent && !wasEmpty_) {
        error = folder + " " + check.why;
        removeMadeParents();
        return false;
    }
    // Another run's folder that is rolled back takes an empty parent with it: make it again.
    bool made = wasEmpty_ || ::mkdir(folder.c_str(), 0777) == 0 ||
                (errno == ENOENT && makeParents(base, error) && ::mkdir(folder.c_str(), 0777) == 0);
    if (!made) {
        if (error.empty()) error = "cannot create " + folder + ": " + systemReason(errno, folder);
        // The earlier run is put back by hand: active_ is still false, so rollBack would do
        // nothing.
        if (setAside_) ::rename(asideFolderOf(folder).c_str(), folder.c_str());
        setAside_ = false;
        removeMadeParents();
        return false;
    }
    // From here rollBack has something to undo. It is set before the marker is opened so that a
    // failed open or header write below also removes the new folder and restores the earlier one.
    active_ = true;
    errno = 0;
    markerOpen_ = openFile(marker_, *calls_, (folder + "/" + kMarkerName).c_str(), FileOpening::kCreating);
    std::string named = input;
    for (char& c : named)
        if (c == '\n' || c == '\r') c = '?';  // one line per entry, whatever the input's name holds
    // readMarker requires the tool line first. A record that is not empty has to end with a
    // newline, or the first claim would run on from its last line and be missed.
    std::string header = std::string(kToolLine) + "\nversion: " + QUALMIRA_VERSION + "\ninput: " + named + "\n" + record;
    if (!markerOpen_ || !writeFile(marker_, header.data(), header.size())) {
        error = writeFailure(folder + "/" + kMarkerName, errno);
        rollBack();
        return false;
    }
    return true;
}

bool OutputFolder::claim(const std::string& relative, std::string& error) {
    if (!plainRelative(relative) || relative.find_first_of("\n\r") != std::string::npos) {
        error = "cannot write \"" + relative + "\" into " + folder_ + ": not a plain file name";
        return false;
    }
    // Listed before the marker is written, so rollBack also covers an entry whose write or mkdir
    // fails; removeClaimed ignores names that do not exist.
    claims_.push_back(relative);
    const std::string entry = kOutputKey + relative + "\n";
    errno = 0;
    // The line is written before the entry exists. Killed in between, the run leaves a claim for
    // nothing, which findUnclaimed does not notice; the reverse order could leave an unclaimed
    // entry and make the folder foreign.
    if (!markerOpen_ || !writeFile(marker_, entry.data(), entry.size())) {
        error = writeFailure(folder_ + "/" + kMarkerName, errno);
        return false;
    }
    if (relative.back() == '/' && ::mkdir((folder_ + "/" + relative).c_str(), 0777) != 0) {
        error = "cannot create " + folder_ + "/" + relative + ": " + systemReason(errno, folder_ + "/" + relative);
        return false;
    }
    return true;
}

bool OutputFolder::commit(std::string& error) {
    if (!active_) return true;
    errno = 0;
    // The close may report a write of the marker that the system deferred: the folder is not whole.
    const bool closed = closeFile(marker_);
    markerOpen_ = false;
    if (!closed) {
        error = writeFailure(folder_ + "/" + kMarkerName, errno);
        rollBack();
        return false;
    }
    // From this point rollBack and the destructor leave the new folder alone, and the parents made
    // for it stay.
    active_ = false;
    madeParents_.clear();
    // Should this fail, the next run into the folder finds both and removes the earlier one.
    if (setAside_) {
        const std::string aside = asideFolderOf(folder_);
        FolderCheck earlier = checkFolder(aside);
        if (earlier.state == FolderState::finished) removeClaimed(aside, earlier.claims, false);
    }
    return true;
}

// The new folder has to go before the rename can put the earlier one back in its place, and the
// parents come last because rmdir removes only empty folders.
void OutputFolder::rollBack() {
    if (!active_) return;
    if (markerOpen_) closeFile(marker_);
    markerOpen_ = false;
    active_ = false;
    removeClaimed(folder_, claims_, wasEmpty_);
    if (setAside_) ::rename(asideFolderOf(folder_).c_str(), folder_.c_str());
    removeMadeParents();
}

bool OutputFolder::makeParents(const std::string& base, std::string& error) {
    for (const std::string& parent : parentsBetween(base, folder_)) {
        if (::mkdir(parent.c_str(), 0777) == 0) {
            // Only parents created here are listed; one that was already there is not ours to
            // remove. open may call this twice, so a name can appear twice, and the second rmdir
            // simply fails.
            madeParents_.push_back(parent);
        } else if (errno != EEXIST) {
            error = "cannot create " + parent + ": " + systemReason(errno, parent);
            removeMadeParents();
            return false;
        }
    }
    return true;
}

void OutputFolder::removeMadeParents() {
    // Only empty ones go: another input's folder may have been made in one meanwhile.
    for (auto at = madeParents_.rbegin(); at != madeParents_.rend(); ++at) ::rmdir(at->c_str());
    madeParents_.clear();
}
