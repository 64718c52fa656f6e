// What a run folder of a dataset was made from, kept in its marker (.qualmira-run) as "from-"
// lines: the input's size and modification time in nanoseconds, a gzip file's trailer (CRC-32 and
// size, read without inflating), the options that change outputs (a file's by its SHA-256), the
// sidecar's and the brain masks' SHA-256, and the tool's version. A finished run whose lines all match is up to date.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

struct DatasetRun;

// What every run's record shares: the option lines, and the derivatives folder its brain masks
// are found in (--masks-from; empty without).
struct RecordOptions {
    std::string lines;
    std::string masksFrom;
};

// The options that change outputs, as "from-option: --NAME VALUE" lines (a FILE's value by its
// SHA-256), the same for every run of one command line; false with `error` set when a file
// cannot be read.
bool optionLines(const Usage& usage, const CommandLine& line, const std::vector<std::string>& ignored,
                 RecordOptions& options, std::string& error);

// The whole record of `run`; empty when the input cannot be looked at. With a derivatives folder,
// the SHA-256 of each brain mask there that may be the run's (same subject, session, task, run).
std::string madeFromLines(const DatasetRun& run, const RecordOptions& options);

// The "from-" lines of a folder's marker, and its "node:" and "job:" lines; false when it has no marker.
bool recordedLines(const std::string& folder, std::string& fromLines, std::string& node, std::string& job);

// The first kind of thing that differs between two records, for the user ("the input's size", ...).
std::string recordDifference(const std::string& recorded, const std::string& current);

// The value of the first "KEY: value" line of a marker's text, or empty.
std::string markerValue(const std::string& marker, const std::string& key);

// The marker lines that say where a run was made: the Slurm node and job, when in one.
std::string madeWhereLines();
