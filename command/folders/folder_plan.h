// Planning the output folders of a run before anything is written: --out made and proved
// writable, each input's folder named, recovered and checked, and --out's own files checked.
#pragma once

#include <string>
#include <vector>

#include "command/folders/run_lease.h"
#include "command/runs/input_run.h"

// Makes --out and proves it writable; empty, or why not (naming it as the user gave it, `given`).
std::string prepareOutRoot(const std::string& out, const std::string& given);

// Names each input's folder after it (`names`; a second input of the same name gets -2, and so on;
// see uniqueFolderNames).
void nameFolders(std::vector<PlannedInput>& inputs, const std::vector<std::string>& names, const std::string& out);

// Takes the lease of every input's folder, in the order of their paths (so that two runs never
// wait for each other in a circle), waiting while another run holds one. False with `error` set
// when one cannot be had.
bool leaseFolders(const std::vector<PlannedInput>& inputs, std::vector<RunLease>& leases, std::string& error);

// Why `folder` (below `out`) cannot be written as an output folder, or empty when it can; what an
// interrupted run left there is recovered first (and said in a line).
std::string outputFolderProblem(const std::string& out, const std::string& folder);

// Each input's folder, named after it (`names`; a second input of the same name gets -2, and so
// on; see uniqueFolderNames), with what an interrupted run left recovered; the reasons none of them
// can be written, if any, such as a name or path too long (see folderLimitProblem; `csv`: the
// plug-in writes its CSV file).
std::vector<std::string> planFolders(std::vector<PlannedInput>& inputs, const std::vector<std::string>& names,
                                     const std::string& out, const std::string& given, bool csv);
