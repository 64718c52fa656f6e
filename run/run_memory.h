// The run's one allocation helper: overflow-checked, no-throw, with a failure seam for tests.
#pragma once

#include <cstddef>

struct AnalysisRun;

// Allocates count × elementSize bytes (uninitialised) into *out. On overflow or failure shows a
// message box naming `what`, leaves *out null and returns false.
bool allocateRunBuffer(AnalysisRun& run, void** out, std::size_t count, std::size_t elementSize, const char* what);
void releaseRunBuffer(void* buffer);

template <typename T>
bool allocateRunArray(AnalysisRun& run, T** out, std::size_t count, const char* what) {
    void* p = nullptr;
    bool ok = allocateRunBuffer(run, &p, count, sizeof(T), what);
    *out = static_cast<T*>(p);
    return ok;
}
