// report.html of an output folder, from what the run made and wrote: written before results.json.
#pragma once

#include <string>
#include <vector>

#include "command/runs/input_run.h"
#include "command/runs/input_result.h"
#include "hostlib/host_report.h"

class HostModel;

struct ReportFacts {
    const PlannedInput* input = nullptr;
    const RunSettings* settings = nullptr;
    const InputResult* result = nullptr;      // its status and products
    std::vector<std::string> written;         // what the folder's marker lists so far
};

// Claims report.html and writes it into `folder`; false with `error` set when it cannot be written.
bool writeInputReport(const ReportFacts& facts, const FileSink& sink, std::string& error);
