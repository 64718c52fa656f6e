// An in-process host for unit tests: records log lines and message boxes, restores the table.
#pragma once

#include <string>
#include <vector>

#include "host/host_functions.h"

// Installs a log and a message-box entry that record what the plug-in says; the table is
// cleared on construction and restored on destruction. Only one may exist at a time.
class FakeHostLog {
public:
    FakeHostLog();
    ~FakeHostLog();
    FakeHostLog(const FakeHostLog&) = delete;
    FakeHostLog& operator=(const FakeHostLog&) = delete;

    std::vector<std::string> logLines;
    std::vector<std::string> messageBoxes;
    // Both channels in call order, each entry prefixed "log: " or "box: ".
    std::vector<std::string> events;

private:
    HostFunctions saved_;
};
