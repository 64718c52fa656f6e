// Paths as the user gives and reads them: made absolute, shown relative where they can be, named.
#pragma once

#include <string>

// `path` from the current folder, resolved as the system resolves it (a ".." after a symbolic link
// leads to the parent of its target); the last part, and a tail that does not exist yet, as written.
std::string absolutePath(const std::string& path);
// `path` as the user is shown it: relative when it lies below the current folder, else absolute.
std::string shownPath(const std::string& path);
std::string fileNameOf(const std::string& path);
// An input's name for its output folder: the file name without its NIfTI ending (any case), or
// "input" when nothing is left or it would be a hidden name.
std::string inputName(const std::string& path);
// Whether `path` lies inside `folder` once both have their links resolved (false when either
// cannot be resolved).
bool liesInside(const std::string& path, const std::string& folder);
