// `qualmira status OUTPUT_DIR`: where each run of a dataset's output folder stands.
#pragma once

#include "cli/command_line.h"

Usage statusUsage();

// Lists each run as done, failed (with its reason), running (where, since when) or missing, then
// the totals. Exit status: 0 every run done, 1 a run failed, is missing or still running, 2 when
// OUTPUT_DIR is not a folder or holds no runs.
int runStatus(const CommandLine& line);
