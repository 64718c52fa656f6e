// The output map slots of a run and the host's collection they are appended to.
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

// The records are the run's: it allocates and releases them around the calls below.
struct QualityMapSet {
    NRVMPsHeader* mapsHeader;
    bool mapsHeaderFilled;  // the host has filled mapsHeader at least once
    QualityMap tsnrMap;
    QualityMap outlierMap;
    QualityMap autocorrMap;
};
