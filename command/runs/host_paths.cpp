// The paths the stand-in host reports to the plug-in.
#include "command/runs/host_paths.h"

#include "common/system_reason.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// mkdtemp needs the six X at the very end and replaces them.
constexpr char kPrivatePattern[] = "/qualmira-XXXXXX";
constexpr char kLinkName[] = "/out";
// $TMPDIR longer than this is passed over: the point of the link is a short path.
constexpr std::size_t kLongestBase = 64;
constexpr char kParameterFile[] = "/Qualmira.ini";

// sizeof counts the terminator, hence the - 1. The CSV sum has to stay in step with
// privateCsvPathLength.
bool fits(const std::string& plugins, const std::string& vtcFolder, const std::string& sourceName) {
    return plugins.size() + sizeof kParameterFile - 1 <= kPluginPathLimit &&
           vtcFolder.size() + 1 + sourceName.size() + 4 <= kPluginPathLimit;
}

}  // namespace

std::string privateLinkBase() {
    const char* given = std::getenv("TMPDIR");
    std::string base = given != nullptr ? given : "";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || base[0] != '/' || base.size() > kLongestBase || ::access(base.c_str(), W_OK | X_OK) != 0)
        base = "/tmp";
    // The root becomes an empty string, since the names appended start with a slash.
    return base == "/" ? std::string() : base;
}

// With /tmp as the base this is 4 + 16 + 4 + 1 + 4 = 29 plus the name's length.
std::size_t privateCsvPathLength(const std::string& sourceName) {
    return privateLinkBase().size() + sizeof kPrivatePattern - 1 + sizeof kLinkName - 1 + 1 + sourceName.size() + 4;
}

// unlink removes the link and leaves the output folder alone; it comes first because rmdir needs
// an empty folder.
HostPaths::~HostPaths() {
    if (private_.empty()) return;
    ::unlink((private_ + kLinkName).c_str());
    ::rmdir(private_.c_str());
}

bool HostPaths::choose(const std::string& folder, const std::string& sourceName, std::string& error) {
    plugins_ = folder + "/plugins";
    vtcFolder_ = folder;
    if (fits(plugins_, vtcFolder_, sourceName)) return true;
    std::string made = privateLinkBase() + kPrivatePattern;
    // Writes the name it chose into made, which the lines below build on.
    if (::mkdtemp(&made[0]) == nullptr) {
        error = "cannot make a private folder in " + privateLinkBase() + "/ for the host's short paths: " +
                systemReason(errno, made);
        return false;
    }
    if (::symlink(folder.c_str(), (made + kLinkName).c_str()) != 0) {
        // Composed before rmdir, which may change errno.
        error = "cannot make a link in " + made + " for the host's short paths: " + systemReason(errno, made + kLinkName);
        ::rmdir(made.c_str());
        return false;
    }
    // Set only once folder and link both exist, so the destructor has nothing to undo after a
    // failure.
    private_ = made;
    plugins_ = made + kLinkName + "/plugins";
    vtcFolder_ = made + kLinkName;
    return true;
}
