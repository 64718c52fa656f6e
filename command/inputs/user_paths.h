// Paths as the user gives and reads them: made absolute, shown relative where they can be, named.
#pragma once

#include <string>

// `path` from the current folder, with "." and ".." taken away as written (links are not followed).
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
