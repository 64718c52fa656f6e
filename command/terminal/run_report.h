// What the user reads on the terminal after each input and at the end: the outputs, the phantom's
// spikes, the summary line and, for several inputs, the summary table.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/runs/input_result.h"
#include "hostlib/phantom.h"

void printOutputs(const InputResult& result);
void printPhantomSpikes(const std::vector<PhantomSpike>& spikes);
// The TSNR part of a summary: "median TSNR ... over N voxels ..." with the voxels left out, or in a
// sentence why there is none (no assessed voxel, one volume, no TSNR map).
std::string tsnrSummaryText(const RunSummary& summary);
// "Summary: median TSNR ... over N voxels ...; ..." and a line feed, or nothing without a summary.
std::string singleSummaryText(const InputResult& result);
void printSingleSummary(const InputResult& result);
// How many volumes --censor-above censors, and which.
void printCensoring(const InputResult& result);
// The flagged slice-volumes, as (volume, slice), or that there are none.
std::string sliceSpikesLine(const InputResult& result);
void printSliceSpikes(const InputResult& result);
// The table that closes a run of several inputs: a line saying what it holds, the heading, a
// rule and a row per input, the numbers locale-independent.
std::string summaryTableText(const std::vector<InputResult>& results, int droppedVolumes);
void printSummaryTable(const std::vector<InputResult>& results, int droppedVolumes);
