// Writing a float32 3-D NIfTI-1 file (with zlib for .nii.gz), the one writer of both builds.
#pragma once

#include <cstdint>
#include <string>

// Geometry of a written volume; the fields go to the header as they are.
struct NiftiOutputHeader {
    std::int32_t nx = 0, ny = 0, nz = 0;
    float voxelSize[3] = {1, 1, 1};
    std::int32_t qformCode = 0;
    std::int32_t sformCode = 0;
    float quatern[3] = {0, 0, 0};
    float qoffset[3] = {0, 0, 0};
    float qfac = 1.0f;
    float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Writes a float32 3-D volume, x fastest; compressed when the path ends in .gz.
bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error);
