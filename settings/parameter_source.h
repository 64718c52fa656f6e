// The parameter file opened for reading only, shared with every other program, read in blocks.
#pragma once

#include <cstddef>

struct ParameterSource {
#if defined(_WIN32)
    void* handle;
#else
    int descriptor;
#endif
};

// Opens the regular file at path for reading without denying others reading, writing, renaming
// or deleting it. False for a missing file, a folder, a device or pipe, no access, a null or
// empty path; nothing then needs closing.
bool openParameterSource(ParameterSource& source, const char* path);

// Reads up to capacity bytes; 0 at the end of the file or when the read fails.
std::size_t readParameterSource(ParameterSource& source, char* buffer, std::size_t capacity);

void closeParameterSource(ParameterSource& source);
