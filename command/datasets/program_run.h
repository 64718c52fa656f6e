// Other programs the command runs (Slurm's clients): found on the PATH and started with their
// arguments as they are, each one argument, never through a shell.
#pragma once

#include <string>
#include <vector>

// Whether `name` is an executable file in a folder of the PATH.
bool programOnPath(const std::string& name);

// Runs `argv` (argv[0] looked up on the PATH) and waits for it; its exit status (-1 when it could
// not start, 128 + the signal when one ended it), with what it wrote to standard output and error
// (each kept to a bound).
int runProgram(const std::vector<std::string>& argv, std::string& output, std::string& errors);
