// The names of a run's output folders below --out: one per input, none like another's, like a
// folder that holds others, or like a file the command keeps in --out itself.
#pragma once

#include <string>
#include <vector>

// `names` are the inputs' wished names in order ("run1", or "sub-01/ses-1/sub-01_ses-1_bold" for
// a dataset's). Each keeps its name unless an earlier input has it, a folder of another input's
// path has it (a plain input sub-01 beside a dataset's subject sub-01), or --out keeps a file of
// that name (an input group.tsv.nii.gz); then it gets the first free NAME-2, NAME-3, ... A tab or
// another control character in a name becomes "_", so that group.tsv names the folder as it is.
std::vector<std::string> uniqueFolderNames(const std::vector<std::string>& names);
