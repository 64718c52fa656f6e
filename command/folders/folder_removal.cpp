// Whether an earlier finished run can be set aside and removed.
#include "command/folders/folder_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_reason.h"

namespace {

std::string parentOf(const std::string& path) {
    const std::size_t at = path.find_last_of('/');
    return at == std::string::npos ? std::string(".") : at == 0 ? std::string("/") : path.substr(0, at);
}

// Why the entry `path` cannot be removed from (or renamed within) its folder, or empty.
std::string entryProblem(const std::string& path) {
    const std::string folder = parentOf(path);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return folder + ": " + systemReason(errno, path);
    struct stat holder, entry;
    if (::stat(folder.c_str(), &holder) != 0 || ::lstat(path.c_str(), &entry) != 0) return {};
    // In a folder with the sticky bit (a shared --out such as /tmp) only an entry's owner, or the
    // folder's, may remove it.
    const uid_t self = ::geteuid();
    if ((holder.st_mode & S_ISVTX) != 0 && self != 0 && entry.st_uid != self && holder.st_uid != self)
        return path + ": it belongs to another user in a folder where only the owner may remove it";
    return {};
}

}  // namespace

std::string removalProblem(const std::string& folder, const std::vector<std::string>& claims) {
    std::string problem = entryProblem(folder);
    for (std::size_t i = 0; problem.empty() && i < claims.size(); ++i) {
        std::string claim = claims[i];
        if (!claim.empty() && claim.back() == '/') claim.pop_back();  // a folder: removed from the one holding it
        problem = entryProblem(folder + "/" + claim);
    }
    if (problem.empty()) problem = entryProblem(folder + "/.qualmira-run");
    return problem;
}
