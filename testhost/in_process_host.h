// Binds the plug-in's host table to the stand-in host's entry points inside one process, for tests.
#pragma once

#include <string>
#include <vector>

class HostModel;

// Makes `model` the current host and binds every entry point; the result of the plug-in's
// binding (always true: the version entry is offered).
bool bindInProcessHost(HostModel& model);
// The same for a host that exports only `exportedNames`; the others resolve to null.
bool bindInProcessHost(HostModel& model, const std::vector<std::string>& exportedNames);
