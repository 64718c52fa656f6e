// Timing and memory around one execute call, measured by the host as a benchmark needs them.
#include "hostlib/execute_timing.h"

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace {

// Sizes in bytes; a field stays zero when the system did not give its value.
struct ProcessMemory {
    std::uint64_t resident = 0;
    std::uint64_t peak = 0;
};

#if defined(_WIN32)
ProcessMemory readProcessMemory() {
    PROCESS_MEMORY_COUNTERS counters;
    ProcessMemory memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        memory.resident = counters.WorkingSetSize;
        memory.peak = counters.PeakWorkingSetSize;
    }
    return memory;
}

// Windows keeps the peak for the process's life.
bool resetPeak() { return false; }
#else
// Reads the kernel's text status line by line. When the file cannot be opened, both sizes stay
// zero.
ProcessMemory readProcessMemory() {
    ProcessMemory memory;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return memory;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The figure is in kB, so a line with 2048 gives 2097152 bytes. strtoull skips the padding
        // before the digits and stops at the unit after them.
        if (std::strncmp(line, "VmRSS:", 6) == 0) memory.resident = std::strtoull(line + 6, nullptr, 10) * 1024;
        if (std::strncmp(line, "VmHWM:", 6) == 0) memory.peak = std::strtoull(line + 6, nullptr, 10) * 1024;
    }
    std::fclose(status);
    return memory;
}

// Linux sets the peak back to the resident size on request.
bool resetPeak() {
    std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) return false;
    bool written = std::fputs("5", clear) >= 0;
    // fputs may only have filled the buffer, so a refusal by the kernel can first show in fclose.
    // The file is closed whether or not the write worked.
    return std::fclose(clear) == 0 && written;
}
#endif

}  // namespace

// The reset has to come before the reading, or peakBefore would still hold an older, higher peak.
// Where peakReset ends up false, peakAfter may stem from before the call.
HostClock::time_point beginExecuteMeasure(ExecuteMeasure& measure) {
    measure.peakReset = resetPeak();
    ProcessMemory memory = readProcessMemory();
    measure.residentBefore = memory.resident;
    measure.peakBefore = memory.peak;
    return HostClock::now();
}

void endExecuteMeasure(ExecuteMeasure& measure, HostClock::time_point start) {
    measure.nanoseconds = nanosecondsSince(start);
    measure.peakAfter = readProcessMemory().peak;
}

std::int64_t nanosecondsSince(HostClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(HostClock::now() - start).count();
}
