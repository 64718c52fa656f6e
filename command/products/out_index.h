// index.html in --out after a run of several inputs: one row per input, linking to its folder's files.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_result.h"

// The page of the inputs' results, one row each, linking to their folders' files.
std::string outIndexHtml(const std::vector<InputResult>& results);

// Whether the file that begins with `start` is an index that earlier versions of the command
// wrote: those knew their own by the comment line after the doctype, not by --out's marker.
bool isEarlierIndex(const std::string& start);

// Whether <out>/index.html is a regular file that an earlier version wrote (above), to be listed
// in --out's marker and so replaced as the command's own.
bool holdsEarlierIndex(const std::string& out);
