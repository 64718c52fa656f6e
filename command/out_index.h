// index.html in --out after a run of several inputs: written whole, and only over an index of its own.
#pragma once

#include <string>
#include <vector>

#include "command/run_report.h"

// The page of the inputs' results, one row each, linking to their folders' files.
std::string outIndexHtml(const std::vector<InputResult>& results);

enum class IndexOutcome { written, notOurs, failed };

// Writes `html` as <out>/index.html: to a temporary name first, then put in place in one step,
// so that the file is always whole. A file or folder of that name that the command did not write
// (a regular file without the index's signature line, a link, anything else) is left as it is:
// notOurs. `note` says what happened unless it was written.
IndexOutcome writeOutIndex(const std::string& out, const std::string& html, std::string& note);
