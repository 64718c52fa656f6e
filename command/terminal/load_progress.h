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

// In a run of one input in a process of its own: progress goes as "progress ..." lines to `fd`
// (the command's process shows it) instead of the terminal.
void sendLoadProgressTo(int fd);
// Writes "progress <what>" to that descriptor; nothing when there is none.
void sendProgress(const std::string& what);
