// The machine's limits that a run of several inputs at once may meet when it starts a child for
// one: open files, processes or threads. It then waits for a running child to end and tries
// again; only when even one at a time cannot start does an input fail, naming the limit.
#pragma once

#include <string>

// The exit status of a child that could not start its threads: tried again like a child that
// could not be started at all.
constexpr int kChildCannotStart = 75;
// Tries to start one input while no other runs, a short pause apart, before it fails.
constexpr int kLoneStartAttempts = 20;

// The limit behind the system's error `number` from pipe2, fork or a thread's start, for the user:
// "the limit on open files (ulimit -n 16)", and the like.
std::string startLimitText(int number);
