// Planning the output folders of a run before anything is written: --out made and proved
// writable, each input's folder named, recovered and checked, and --out's own files checked.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_run.h"

// Makes --out and proves it writable; empty, or why not (naming it as the user gave it, `given`).
std::string prepareOutRoot(const std::string& out, const std::string& given);

// Each input's folder, named after it (`names`; a second input of the same name gets -2, and so
// on), with what an interrupted run left recovered; the reasons none of them can be written, if any.
std::vector<std::string> planFolders(std::vector<PlannedInput>& inputs, const std::vector<std::string>& names,
                                     const std::string& out, const std::string& given);
