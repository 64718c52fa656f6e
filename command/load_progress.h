// Progress of loading a NIfTI file on the terminal, for files that take a while.
#pragma once

#include <string>

// Whether standard error is a terminal (progress is shown only there).
bool progressTerminal();

// Starts showing "loading NAME  N%" on standard error, rewritten in place; endLoadProgress clears it.
void beginLoadProgress(const std::string& name);
// The loader's callback: the fraction loaded and reordered so far.
void showLoadProgress(double fraction);
void endLoadProgress();
