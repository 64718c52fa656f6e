// The three map kinds, one row each: creating, configuring and releasing the maps walk this table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "outputs/quality_map.h"

struct QualityMapRequest;

struct MapKind {
    const char* title;
    bool QualityMapRequest::*enabledBy;  // the request's copy of the kind's setting
    // The run's slot of this kind; the sweep writes the map's values through its `values`.
    QualityMap QualityMapSet::*slot;
    // The display parameters, handed to the host once the maps are filled.
    float lowerThreshold;
    bool lowerThresholdIsMaxDeviation;  // the run's outlier threshold instead of lowerThreshold
    float upperThreshold;
    bool writesOptionsAbc;  // optionA to optionC are written for this kind only; others keep the host's
    std::int32_t optionA;
    std::uint32_t optionB;
    float optionC;
    std::int32_t optionD;
};

// In the order in which the maps are appended and configured.
std::size_t mapKindCount();
const MapKind& mapKindAt(std::size_t i);
