// The state of one run, passed by reference to every stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_records.h"
#include "outputs/quality_map.h"
#include "platform/file_io.h"
#include "platform/worker_crew.h"
#include "settings/quality_settings.h"
#include "text/buffer_sizes.h"

// Test seam for allocation failures: the allocation numbered `failAt` (counted from 1) fails;
// 0 means none fails. `made` counts the allocations attempted so far.
struct AllocationSeam {
    int failAt;
    int made;
};

struct AnalysisRun {
    QualitySettings settings;
    char lineBuffer[kLineBufferSize];
    VTCHeader vtc;
    const std::int16_t* vtcValues;  // the host's values, which the sweep reads where they are
    std::int32_t dimX;
    std::int32_t dimY;
    std::int32_t dimZ;
    std::int32_t sliceSize;
    std::int32_t volumeCount;
    std::int32_t valueCount;
    char parameterFilePath[kPathBufferSize];
    QualityMapSet maps;
    float* timeCourse;
    std::int32_t* outlierCounts;
    std::int32_t* spikeCounts;
    // Worker count for the sweep; 0 lets the sweep choose from the machine and the VTC's size.
    int sweepWorkers;
    // The sweep's workers, started once the VTC's size is known and ended with the run.
    WorkerCrew sweepCrew;
    AllocationSeam allocation;
    // The parameter file and the CSV file are reached through these; tests make them fail.
    const FileCalls* files;
};

// A run in its initial state: defaults, nothing allocated, no failure injected, the system's files.
void initAnalysisRun(AnalysisRun& run);
