// What a run of one input in a process of its own hands back to the command: its result and
// summary as lines of text, read back exactly.
#pragma once

#include <string>

#include "command/runs/input_result.h"

// A dataset's run folder keeps its record in this file, for the group step and the status.
constexpr const char kResultRecordName[] = ".qualmira-result";

// "name=value" lines; texts with their backslashes and line ends escaped, reals as the shortest
// decimal that reads back as the same double.
std::string encodeJobRecord(const InputResult& result);
// Fills the status, reason, summary, CSV file and picture of `result` from the text (what the
// summary table, group.tsv and index.html need); false when it is not a whole record.
bool decodeJobRecord(const std::string& text, InputResult& result);
