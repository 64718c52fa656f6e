// Timing and memory around one execute call, measured by the host as a benchmark needs them.
#pragma once

#include <chrono>
#include <cstdint>

using HostClock = std::chrono::steady_clock;

struct ExecuteMeasure {
    std::int64_t nanoseconds = 0;      // the call alone
    std::uint64_t residentBefore = 0;  // bytes the process held just before the call
    std::uint64_t peakBefore = 0;      // its peak resident bytes just before the call
    std::uint64_t peakAfter = 0;       // and when the call had returned
    bool peakReset = false;            // the peak was reset to the resident bytes before the call
};

// Reads the memory (resetting the peak where the system allows) and returns the call's start,
// taken last.
HostClock::time_point beginExecuteMeasure(ExecuteMeasure& measure);
// Takes the end first, then the memory.
void endExecuteMeasure(ExecuteMeasure& measure, HostClock::time_point start);

// Nanoseconds from `start` to now.
std::int64_t nanosecondsSince(HostClock::time_point start);
