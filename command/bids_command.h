// `qualmira bids BIDS_DIR OUTPUT_DIR participant|group`: a dataset in the BIDS-Apps convention,
// on this machine, in shards, or on a Slurm cluster; its usage (declared once) and its run.
#pragma once

#include "cli/command_line.h"

Usage bidsUsage();

// Exit status: 0 every run completed, 1 a run failed or an output asked for is missing, 2 nothing
// ran (a wrong BIDS_DIR, a bad option), 128 + the signal when interrupted.
int runBids(const CommandLine& line);
