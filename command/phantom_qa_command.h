// `qualmira phantom-qa`: its usage (arguments and options, declared once) and the stability QA of
// phantom scans into a folder that gathers them across invocations.
#pragma once

#include "cli/command_line.h"

Usage phantomQaUsage();

// Exit status: 0 every scan was measured, 1 one could not be (too few volumes, no signal), 2 an
// error to act on (a missing or unreadable file, not 4-D, an output folder not writable), 128 +
// the signal when interrupted.
int runPhantomQa(const CommandLine& line);
