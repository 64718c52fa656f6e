// A small JSON file read whole through the platform's file seam: a sidecar, a dataset's
// description, a run's own records.
#pragma once

#include <cstddef>
#include <string>

#include "common/json_value.h"
#include "platform/file_io.h"

// Reads `path` (a regular file of at most `limit` bytes) whose value must be a JSON object. False
// with `problem` set to why, as a clause ("it cannot be read", "it is larger than 1048576 bytes",
// "it is not JSON: ...", "it is not a JSON object").
bool readJsonObjectFile(const std::string& path, std::size_t limit, JsonValue& value, std::string& problem,
                        const FileCalls& calls = systemFileCalls());
