// index.html in --out after a run of several inputs: one row per input, linking to its folder's files.
#pragma once

#include <string>
#include <vector>

#include "command/run_report.h"

// The page of the inputs' results, one row each, linking to their folders' files.
std::string outIndexHtml(const std::vector<InputResult>& results);

// Whether the file that begins with `start` is an index that earlier versions of the command
// wrote: those knew their own by the comment line after the doctype, not by --out's marker.
bool isEarlierIndex(const std::string& start);

// Lists <out>/index.html in --out's marker when it is a regular file of an earlier version's
// (above), so that it is replaced as the command's own. False with `error` set when the marker
// cannot be written.
bool adoptEarlierIndex(const std::string& out, const std::string& shown, std::string& error);
