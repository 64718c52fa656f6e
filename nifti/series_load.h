// Laying a NIfTI file's values into a VTC's voxel series, block after block of whole volumes, on the caller's workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nifti/file_mapping.h"
#include "nifti/series_block.h"
#include "nifti/int16_conversion.h"
#include "nifti/nifti_reader.h"
#include "nifti/value_scaling.h"
#include "platform/worker_set.h"

struct SeriesLoad {
    NiftiInput* input;  // started (startNiftiValues)
    const NiftiHeader* header;
    const ValueScaling* scaling;
    bool round;
    WorkerSet* workers;             // null: the caller alone
    const FileMapCalls* mapping;    // null: the system's
    void (*progress)(double fraction);
    SeriesHooks hooks;
    std::size_t blockBytes;  // raw bytes per block, rounded down to whole volumes (at least one); 0: 12 MiB
};

enum class SeriesLoadFault { none, memory, read, conversion };

struct SeriesLoadResult {
    SeriesLoadFault fault = SeriesLoadFault::none;
    std::string error;               // a read's
    std::size_t faultIndex = 0;      // a conversion's: the value's place in the file
    ConversionFault conversion;
    std::uint64_t roundedValues = 0;
};

// Reads the file's `voxels` x `volumes` values into series[voxel * volumes + t]. A stored file
// whose values need no swapping is mapped and its volumes laid in from the mapping by every
// worker (converted first by one when they are not plain int16); otherwise one worker reads (and
// inflates, converts) the next block while the others lay in the last one. True when every value
// was laid in; otherwise `result` says what stopped the load.
bool loadSeries(const SeriesLoad& load, std::size_t voxels, std::size_t volumes, std::int16_t* series,
                SeriesLoadResult& result);
