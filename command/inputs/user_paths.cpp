// Paths as the user gives and reads them.
#include "command/inputs/user_paths.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "nifti/nifti_format.h"

namespace fs = std::filesystem;

namespace {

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
    fs::path p = fs::u8path(path);
    if (p.is_relative()) p = currentFolder() / p;
    return withoutTrailingSeparator(p.lexically_normal()).u8string();
}

std::string shownPath(const std::string& path) {
    fs::path absolute = fs::u8path(absolutePath(path));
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
