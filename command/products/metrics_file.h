// The metrics file of an output folder: every image-quality metric of the run (in the field's
// names where the definition is the field's, prefixed qualmira_ where it is the command's own),
// the reasons for those undefined, the run's warnings, the sidecar's fields and the provenance.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "command/products/input_report.h"

// `<stem>.json` when the input's stem ends in `_bold`, else `<stem>_bold.json`.
std::string metricsFileName(const std::string& stem);

// The metric names the file gives a number or null, as (name, JSON value) in alphabetical order.
using MetricMembers = std::vector<std::pair<std::string, std::string>>;

struct MetricsFacts {
    const ReportFacts* report = nullptr;  // the input, the settings and the result
    std::string inputDigest;              // SHA-256 of the input file; empty for the phantom
    std::string digestNote;               // why there is none
    std::string sidecar;                  // the sidecar's fields as compact JSON; empty without one
    std::string sidecarNote;              // why a sidecar beside the input was not taken
    std::int32_t headerVolumes = 0;       // before any dropped
};

// The file's text: an object with one member per line.
std::string metricsFileText(const HostModel& model, const MetricsFacts& facts);

// The sidecar beside a NIfTI input (its stem with .json), read as a JSON object: true with
// `fields` set to its compact text when there is one, false with `note` set when there is none or
// it cannot be taken (`note` empty when there simply is none).
bool readSidecar(const std::string& inputPath, std::string& fields, std::string& note);
