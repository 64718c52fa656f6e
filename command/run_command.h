// `qualmira run`: its usage (arguments and options, declared once) and the run over every input.
#pragma once

#include "cli/command_line.h"

Usage runUsage();

// Exit status: 0 every run completed, 1 one did not (the plug-in refused or failed, or an output
// asked for could not be made), 2 an error to act on, 128 + the signal when interrupted.
int runQualmira(const CommandLine& line);
