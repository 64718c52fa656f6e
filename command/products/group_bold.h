// group_bold.tsv in --out: one row per run with every image-quality metric, read back from the
// runs' metrics files, so that the table can be made again from the output folders alone.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_result.h"

constexpr const char kGroupBoldName[] = "group_bold.tsv";

// One run of the table: its metrics file when it has one, else its name and why it has none.
struct GroupBoldRow {
    std::string metricsPath;  // absolute; empty when the run left none
    std::string bidsName;     // the metrics file's name without .json
    std::string result;       // "completed", or "failed: " / "error: " and why, when the file holds none
};

// The row of an input run of this command.
GroupBoldRow groupBoldRowOf(const InputResult& result);

// The metrics of the runs as read from their files: every metric any file holds a number or null
// for, in alphabetical order, and per run its number's text (empty where there is none) and result.
struct GroupBoldTable {
    std::vector<std::string> metrics;
    std::vector<std::vector<std::string>> values;  // per run, per metric
    std::vector<std::string> results;              // per run
};
GroupBoldTable readGroupBold(const std::vector<GroupBoldRow>& rows);

// A header row (bids_name, every metric any file holds a number or null for in alphabetical order,
// then qualmira_result), then a row per run in order. Numbers as the files write them (the
// shortest decimal that reads back as the same double), "n/a" where there is none; tabs and line
// ends in a text become spaces. A file that cannot be read leaves its row's metrics n/a and its
// result says why.
std::string groupBoldText(const std::vector<GroupBoldRow>& rows);
