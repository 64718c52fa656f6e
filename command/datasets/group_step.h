// The group step of a dataset's output folder, from that folder alone: group.tsv and index.html
// describe its run folders as they are, written under the lease on the output folder's own files.
// Also the plan, which names the runs a participant took on, for the status of those not yet made.
#pragma once

#include <string>
#include <vector>

// Adds `folders` (below `out`) to the plan; false with `error` set when it cannot be written.
bool writePlan(const std::string& out, const std::string& shown, const std::vector<std::string>& folders,
               std::string& error);

// Writes the group files of `out` (named `shown` for the user) and prints the summary table; the
// exit status: 0 every run done, 1 a run failed or is missing or a file could not be written,
// 2 when `out` holds no runs.
int runGroupStep(const std::string& out, const std::string& shown, int droppedVolumes);
