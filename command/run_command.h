// `qualmira run`: its usage (arguments and options, declared once) and the run over every input.
#pragma once

#include "cli/command_line.h"

#include "command/runs/input_run.h"

// Inputs at once by default: half the processors, rounded up. A run keeps a few cores busy on its
// own (inflating is one core's work, the passes after it take all), so a folder needs several at once
// to use the machine: on 15 cores, 8 ran sixteen 96 x 96 x 60 x 400 files within a tenth of the
// processors' whole time, 4 took a third longer (bench/run_table).
int defaultJobs();

Usage runUsage();

// The settings of every input's run from the options of `qualmira run` that `line` holds (the
// phantom's too); false with `error` set when they do not go together.
bool runSettingsOf(const CommandLine& line, RunSettings& settings, std::string& error);

// Exit status: 0 every run completed, 1 one did not (the plug-in refused or failed, or an output
// asked for could not be made), 2 an error to act on, 128 + the signal when interrupted.
int runQualmira(const CommandLine& line);
