// A folder given as input: the functional runs of a dataset in the layout people share data in,
// sub-<label>/[ses-<label>/]func/<name>_bold.nii[.gz].
#pragma once

#include <string>
#include <vector>

struct DatasetInput {
    std::string path;       // as found: the folder as given, then the path inside it
    std::string subfolder;  // the subject and session the run belongs to, e.g. "sub-01/ses-1"
};

// Whether `path` names a folder (links followed).
bool isFolder(const std::string& path);

// Every file whose name ends in _bold.nii or _bold.nii.gz (case as written) in sub-*/func/ and
// sub-*/ses-*/func/ under `folder`, or in func/ and ses-*/func/ when `folder` itself is a subject's
// (its name starts with sub-), sorted by path. False with `error` set when there is none.
bool findDatasetInputs(const std::string& folder, std::vector<DatasetInput>& found, std::string& error);
