// Paths as the user gives and reads them.
#include "command/inputs/user_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "nifti/nifti_format.h"

namespace fs = std::filesystem;

namespace {

// As many links as the system follows in one path before it calls it a loop.
constexpr int kMostLinks = 40;

fs::path withoutTrailingSeparator(fs::path path) {
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

fs::path currentFolder() {
    std::error_code failed;
    fs::path here = fs::current_path(failed);
    return failed ? fs::path("/") : here;
}

}  // namespace

std::string absolutePath(const std::string& path) {
    // Resolved as the system resolves it: a ".." after a symbolic link goes to the parent of the
    // link's target, not back over the link's name. The last part stays as written (an input that
    // is a link keeps its own name), and so does a tail that does not exist yet (made later as
    // plain folders, so that a ".." in it undoes the part before it).
    std::vector<std::string> pending;
    for (const fs::path& part : fs::u8path(path)) pending.push_back(part.u8string());
    std::reverse(pending.begin(), pending.end());
    fs::path resolved = fs::u8path(path).is_relative() ? currentFolder() : fs::path("/");
    bool exists = true;
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part.empty() || part == "." || part == "/") continue;
        if (part == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        resolved /= fs::u8path(part);
        const bool last = std::all_of(pending.begin(), pending.end(), [](const std::string& p) { return p.empty(); });
        if (!exists || last) continue;
        struct stat info;
        if (::lstat(resolved.c_str(), &info) != 0) {
            exists = false;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) continue;
        std::error_code failed;
        const fs::path target = fs::read_symlink(resolved, failed);
        // A loop, or a link that cannot be read: the rest is taken as written, and the system refuses it later.
        if (failed || ++links > kMostLinks) {
            exists = false;
            continue;
        }
        resolved = resolved.parent_path();
        if (target.is_absolute()) resolved = "/";
        std::vector<std::string> inner;
        for (const fs::path& p : target) inner.push_back(p.u8string());
        pending.insert(pending.end(), inner.rbegin(), inner.rend());
    }
    return withoutTrailingSeparator(resolved.lexically_normal()).u8string();
}

std::string shownPath(const std::string& path) {
    // As written: a path to show has been resolved where it matters, and a link the user named stays named.
    fs::path absolute = fs::u8path(path);
    if (absolute.is_relative()) absolute = currentFolder() / absolute;
    absolute = withoutTrailingSeparator(absolute.lexically_normal());
    fs::path relative = absolute.lexically_relative(currentFolder());
    if (relative.empty() || *relative.begin() == "..") return absolute.u8string();
    return relative.u8string();
}

std::string fileNameOf(const std::string& path) {
    std::size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string inputName(const std::string& path) {
    const std::string name = niftiStem(fileNameOf(withoutTrailingSeparator(fs::u8path(path)).u8string()));
    return name.empty() || name[0] == '.' ? "input" : name;
}

bool liesInside(const std::string& path, const std::string& folder) {
    std::error_code failed;
    fs::path inner = fs::canonical(fs::u8path(path), failed);
    if (failed) return false;
    fs::path outer = fs::canonical(fs::u8path(folder), failed);
    if (failed) return false;
    auto at = inner.begin();
    for (const fs::path& part : outer) {
        if (at == inner.end() || *at != part) return false;
        ++at;
    }
    return true;
}
