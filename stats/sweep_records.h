// What one voxel sweep reads and where it writes, shared by the straightforward and the fast sweep.
#pragma once

#include <cstdint>

// The sweep's inputs: the grid, the host's values and the two thresholds.
struct SweepInput {
    std::int32_t dimX;
    std::int32_t dimY;
    std::int32_t dimZ;
    std::int32_t volumeCount;       // >= 0
    const std::int16_t* vtcValues;  // the host's values, voxel-major: volumeCount per voxel, x fastest
    float maxDeviation;
    float spikeDefinition;
};

// The sweep's outputs. Map pointers are null for kinds that are not made.
struct SweepOutput {
    float* tsnrValues;
    float* autocorrValues;
    float* outlierValues;
    float* timeCourse;            // volumeCount floats; holds the last voxel's standardised series after
    std::int32_t* outlierCounts;  // volumeCount counters, added to
    std::int32_t* spikeCounts;    // volumeCount counters, added to
};

// Voxels along all three axes, 0 when any axis is empty.
inline std::int64_t sweepVoxelCount(const SweepInput& input) {
    if (input.dimX <= 0 || input.dimY <= 0 || input.dimZ <= 0) return 0;
    return std::int64_t(input.dimX) * input.dimY * input.dimZ;
}
