// The paths the stand-in host reports to the plug-in: its plug-in folder and the VTC's file name,
// kept within the plug-in's 260-byte path buffers.
#pragma once

#include <cstddef>
#include <string>

#include "text/buffer_sizes.h"

// The longest path the plug-in takes (its buffers hold it with the terminator).
constexpr std::size_t kPluginPathLimit = kPathBufferSize - 1;

// The folder a private link is made in: $TMPDIR when it is absolute and short, else /tmp.
std::string privateLinkBase();

// The CSV path the plug-in derives for `sourceName` when the host reports the VTC through the
// private link: its length, so that an input whose CSV path cannot fit is refused before the run.
std::size_t privateCsvPathLength(const std::string& sourceName);

// For one input run. The output folder's own paths are reported when the plug-in folder with
// "/Qualmira.ini" and the VTC's CSV path fit the plug-in's buffers; else both go through a link
// to the output folder in a private folder of this process (mode 0700, named by mkdtemp), so that
// the plug-in still reads the settings file and writes its CSV file into the output folder.
class HostPaths {
public:
    HostPaths() = default;
    ~HostPaths();
    HostPaths(const HostPaths&) = delete;
    HostPaths& operator=(const HostPaths&) = delete;

    // False with `error` set when the private link is needed and cannot be made.
    bool choose(const std::string& folder, const std::string& sourceName, std::string& error);
    // The plug-in folder the host reports (the output folder's plugins/, perhaps through the link).
    const std::string& pluginsPath() const { return plugins_; }
    // The folder of the VTC file name the host reports.
    const std::string& vtcFolder() const { return vtcFolder_; }
    // The settings file's path as the plug-in builds it.
    std::string parameterFilePath() const { return plugins_ + "/Qualmira.ini"; }
    bool throughLink() const { return !private_.empty(); }

private:
    std::string plugins_, vtcFolder_, private_;
};
