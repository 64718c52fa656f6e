// A VTC as the stand-in host holds it: int16 values voxel-major, with the geometry of its source.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/zeroed_pages.h"

// Seconds per volume where a file gives none: the generated data's.
constexpr float kDefaultRepetitionTime = 2.0f;

// The repetition time in seconds: `seconds` when it is a finite number above 0, else the default.
inline float repetitionTimeOrDefault(float seconds) {
    return seconds > 0.0f && seconds <= std::numeric_limits<float>::max() ? seconds : kDefaultRepetitionTime;
}

// A VTC's values: memory the system zeroes as it is first written, so that a load's workers, not
// one thread before them, touch its pages (resizeUnwrittenNoThrow grows it without writing).
using VtcValues = std::vector<std::int16_t, ZeroedPageAllocator<std::int16_t>>;

struct VtcVolume {
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t nz = 0;
    std::int32_t nt = 0;
    // ((z*ny + y)*nx + x)*nt + t: each voxel's series contiguous, x fastest.
    VtcValues values;
    // Geometry for map files: voxel sizes in mm and the 4x4 voxel-to-world matrix (row-major).
    float voxelSize[3] = {3.0f, 3.0f, 3.0f};
    float sform[4][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}};
    int sformCode = 0;  // NIfTI xform code; 0 when the volume was generated
    int qformCode = 0;
    float quatern[3] = {0, 0, 0};  // quatern_b, c, d
    float qoffset[3] = {0, 0, 0};
    float qfac = 1.0f;
    float repetitionTime = kDefaultRepetitionTime;  // seconds
    bool fromFile = false;
    std::string sourceName;  // input file name without folders and extension, or "phantom"
};
