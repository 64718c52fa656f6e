// What the command's benchmarks share: a generated acquisition-like int16 series written as a
// .nii.gz, and the command run as a program of its own, timed.
#pragma once

#include <string>
#include <vector>

// An acquisition-like series of nx x ny x nz x nt int16 values (a bright ellipsoid in a dim
// background, noise, a slow drift, and a slice-wide jump in the middle slice at volume 251 when
// there is one) with 3 mm voxels and a 2 s repetition time; false when it cannot be written.
bool writeSeries(const std::string& path, int nx, int ny, int nz, int nt);

// Seconds `words` took (its output thrown away, `extraEnv` "NAME=value" entries added to the
// environment), or a negative number when it failed. With `allowFailure`, an exit status of 1
// (a run failed) counts as done.
double timedCommand(const std::vector<std::string>& words, bool allowFailure = false,
                    const std::vector<std::string>& extraEnv = {});

// What one run of a program cost: its wall time, the processor time of the process and its
// children (user and system), and the largest resident size any of them reached.
struct CommandCost {
    double seconds = -1.0;     // negative when it failed
    double cpuSeconds = 0.0;
    double peakBytes = 0.0;
};

// timedCommand, with the processor time and the peak resident size of the program measured as
// well (from the kernel's accounting of the child, wait4).
CommandCost costOfCommand(const std::vector<std::string>& words, bool allowFailure = false,
                          const std::vector<std::string>& extraEnv = {});

// The argument and environment lists posix_spawn takes: `words`, then this process's environment
// after the `extraEnv` entries. They point into the record, which must outlive the spawn.
struct SpawnLists {
    SpawnLists(const std::vector<std::string>& words, const std::vector<std::string>& extraEnv);
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

double median(std::vector<double> values);
