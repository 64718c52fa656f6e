// Finding the plug-in beside the command.
#include "command/runs/plugin_location.h"

#include <filesystem>
#include <system_error>

std::string findPlugin() {
    std::error_code failed;
    // The link names the running program itself, so the result depends neither on the working
    // directory nor on PATH.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return {};
    for (const char* relative : {"../lib/qualmira/Qualmira.so", "../Qualmira.so"}) {
        std::filesystem::path candidate = (self.parent_path() / relative).lexically_normal();
        // The installed place is tried first; passing `failed` makes a missing file a plain false,
        // not an exception.
        if (std::filesystem::is_regular_file(candidate, failed)) return candidate.string();
    }
    return {};
}

