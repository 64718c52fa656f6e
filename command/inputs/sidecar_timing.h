// The repetition time a dataset's sidecars give an input: RepetitionTime by BIDS inheritance.
#pragma once

#include <string>
#include <vector>

// What the sidecars say of an input's repetition time.
struct SidecarTiming {
    bool found = false;    // some applicable sidecar holds a RepetitionTime above 0
    double seconds = 0.0;  // that RepetitionTime
    std::string file;      // the sidecar that gave it
    std::vector<std::string> notes;  // sidecars that could not be read, one line each
};

// The `.json` files that apply to the NIfTI file `path`, nearest first: at each folder from the
// file's own up to the dataset's top (the folder above sub-*/[ses-*/]func/, or the file's own folder
// for a file outside such a layout), each `.json` of the same suffix (`_bold`) whose name's
// entities (`task-rest`, `run-1`, ...) are all the input's own; within a folder the more specific
// first. The beside sidecar (`<stem>.json`) is the nearest of all.
std::vector<std::string> applicableSidecars(const std::string& path);

// RepetitionTime from the nearest applicable sidecar that holds one as a finite number above 0.
// A sidecar that is no JSON object is passed over with a note.
SidecarTiming sidecarTiming(const std::string& path);
