// Files the command reads for the user: regular files only, looked at before they are opened, read within a bound.
#pragma once

#include <cstddef>
#include <string>

// Why `path` cannot be read as an input file, or empty when it can: it does not exist, is a
// folder, is not a regular file (a FIFO or a device would block or never end), or cannot be read.
// Messages read "cannot open <what><path>: ...".
std::string inputFileProblem(const std::string& path, const std::string& what);

// Reads the whole regular file `path` when it holds at most `limit` bytes; false with `error`
// ("cannot use <what><path>: ...") otherwise.
bool readBoundedFile(const std::string& path, std::size_t limit, const std::string& what, std::string& bytes,
                     std::string& error);
