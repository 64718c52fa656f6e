// group.tsv in --out: one row per input of a run with several, the summary table as a file.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_result.h"

constexpr const char kGroupTableName[] = "group.tsv";

// A header row, then one row per input in order, tab-separated: file (as the user named it or
// as found in a dataset folder), folder (its output folder below --out), dimensions
// (NXxNYxNZxNT), median_tsnr (over the finite values), tsnr_left_out, mean_outlier_fraction,
// censored_volumes (with --censor-above), spikes, mean_dvars, values (which values the plug-in
// got: "stored", "physical" for a scaled file, "stored, not scaled" with --no-scaling),
// outliers_possible ("no" when the volumes are too few for any z-score to pass the outlier
// threshold, else "yes"), result ("completed", or "failed: "
// or "error: " and why). Reals are the shortest decimals that read back as the same double; a
// cell without a value is empty; tabs and line ends in a text become spaces. Lines end with a line feed.
std::string groupTableText(const std::vector<InputResult>& results);
