// The straightforward voxel sweep over plain inputs and outputs; the oracle for the fast sweep.
#pragma once

#include <cstdint>

// What one sweep reads and writes. Map pointers are null for kinds that are not made.
struct SweepData {
    std::int32_t dimX;
    std::int32_t dimY;
    std::int32_t dimZ;
    std::int32_t volumeCount;       // >= 0
    const std::int16_t* vtcValues;  // the host's values, voxel-major: volumeCount per voxel, x fastest
    float maxDeviation;
    float spikeDefinition;
    float* tsnrValues;
    float* autocorrValues;
    float* outlierValues;
    float* timeCourse;             // volumeCount floats; holds the last voxel's standardised series after
    std::int32_t* outlierCounts;   // volumeCount counters, added to
    std::int32_t* spikeCounts;     // volumeCount counters, added to
};

// Voxels along all three axes, 0 when any axis is empty.
std::int64_t sweepVoxelCount(const SweepData& data);

// One voxel at a time over `vtcData`, the caller's single-precision copy of data.vtcValues
// (vtcData[i] == float(vtcValues[i])), as the rules describe the run: each voxel's series is
// copied to timeCourse, described, standardised in place and tested, and its map values written.
void sweepVoxelsReference(const SweepData& data, const float* vtcData);
