// Writing a whole file at once: through the platform's file seam (so that tests can make any of its
// calls fail), or to a descriptor already open, across short writes and interrupted calls.
#pragma once

#include <string>

#include "platform/file_io.h"

// Writes `content` to `path` (created, or emptied and replaced), byte for byte; false with `error`
// set to one line that names the path and why ("cannot write PATH: reason") when any call failed.
bool writeWholeFile(const std::string& path, const std::string& content, std::string& error,
                    const FileCalls& calls = systemFileCalls());

// The line `error` gets for a write of `path` that failed with the system's error `number` (0: none known).
std::string writeFailure(const std::string& path, int number);

// False when the descriptor takes no more (errno says why).
bool writeAllTo(int fd, const std::string& text);
