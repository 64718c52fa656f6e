// The lengths an output folder's names and paths may have, checked when the folders are planned,
// so that an input whose outputs cannot be named is refused before any run.
#pragma once

#include <cstddef>
#include <string>

// Room kept after an input's name for the files named after it (`<name>_volumes.tsv`, ...).
constexpr std::size_t kNamedFileRoom = 16;
// Room kept after a folder's name for the name it waits under while it is replaced ("." and ".previous").
constexpr std::size_t kAsideRoom = 10;
// The longest path below an output folder that is not named after the input ("plugins/Qualmira.ini").
constexpr std::size_t kLongestInnerPath = 20;

struct FolderLimits {
    std::size_t nameMax;     // bytes in one name, as --out's file system takes it
    std::size_t pathMax;     // bytes in a path, without the terminator
    std::size_t pluginPath;  // bytes in a path the plug-in takes
};

// The limits of the file system --out is on.
FolderLimits folderLimitsOf(const std::string& out);

// Why the input `label` (its name `sourceName`, the files' stem) cannot have the folder `folder`
// (absolute, below `out`), or empty. `csv`: the plug-in writes its CSV file, whose path must fit
// its buffers, reported through the host's private link when the folder's own path is too long.
std::string folderLimitProblem(const FolderLimits& limits, const std::string& out, const std::string& folder,
                               const std::string& label, const std::string& sourceName, bool csv);
