// One output map slot of a run.
#pragma once

#include <cstdint>

#include "host/host_records.h"

struct QualityMap {
    bool enabled;
    const char* title;
    std::int32_t index;
    NRVMPHeader* record;  // owned by the run, filled by the host at the append
    float* values;        // the host's array; null until appended
};
