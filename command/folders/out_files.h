// Files the command writes into --out itself (beside the output folders): a marker there lists
// them, so that a file of the same name that the command did not write is never replaced.
#pragma once

#include <string>

#include "platform/file_io.h"

// Lists the files of --out that are the command's own, each before it is first written.
constexpr const char kOutMarkerName[] = ".qualmira-out";

// Why `name` in `out` cannot be written, or empty when it can: a file of that name, or of its
// unfinished copy's, that the marker does not list (the user's), a folder, or a symbolic link.
// `shown` names --out for the user.
std::string outFileProblem(const std::string& out, const std::string& shown, const std::string& name);

// Removes what a writing cut short left: the marker's unfinished copies ("." name ".new").
void recoverOutFiles(const std::string& out);

// Lists `name` in the marker as the command's own (making the marker when there is none).
bool listOutFile(const std::string& out, const std::string& shown, const std::string& name, std::string& error,
                 const FileCalls& calls = systemFileCalls());

// Replaces `name` in `out` with `text` whole or not at all: listed in the marker, written beside
// it as a copy the marker lists too, then put in its place in one step; where there was no file
// of ours, never over one that appeared meanwhile. False with `error` set on failure (the earlier
// file, if any, is then as it was). `shown` names --out for the user.
// Every write, the close and the final rename go through `calls`.
bool writeOutFile(const std::string& out, const std::string& shown, const std::string& name, const std::string& text,
                  std::string& error, const FileCalls& calls = systemFileCalls());
