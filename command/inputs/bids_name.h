// The entities of a BIDS file name (`sub-01_ses-1_task-rest_run-1_bold.nii.gz`): what inheritance
// of sidecars and the finding of an input's derivatives go by.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct BidsName {
    std::vector<std::pair<std::string, std::string>> entities;  // key-value pairs, in order
    std::string suffix;                                          // the last part, e.g. "bold"
    std::string value(const std::string& key) const;             // empty when absent
};

// The entities and suffix of a file's name (a NIfTI ending is left out first; give other files'
// names without their ending).
BidsName parseBidsName(const std::string& fileName);
