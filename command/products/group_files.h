// The files a run of several inputs leaves in --out beside the folders: group.tsv and index.html.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_result.h"
#include "platform/file_io.h"

// group.tsv, when some input has a folder to describe, and index.html, each written whole; false
// when a signal came meanwhile (the earlier files are then as they were). `written` is false when
// one of them could not be written (said in a line).
bool writeOutPages(const std::vector<InputResult>& results, const std::string& out, bool& written,
                   const FileCalls& calls = systemFileCalls());
