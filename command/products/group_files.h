// The files a run of several inputs leaves in --out beside the folders: group.tsv and index.html.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_result.h"
#include "platform/file_io.h"

// The files of --out that a run of several inputs writes, each listed in --out's marker as its own.
const std::vector<const char*>& groupFileNames();

// group.tsv with its data dictionary, group_bold.tsv with its, dataset_description.json and
// index.html, each written whole (all of them always, even when no input ran); false when a signal
// came meanwhile (the earlier files are then as they were). `written` is false when one of them
// could not be written (said in a line). `inputPaths` are the inputs' absolute paths.
bool writeOutPages(const std::vector<InputResult>& results, const std::vector<std::string>& inputPaths,
                   const std::string& out, bool& written, const FileCalls& calls = systemFileCalls());
