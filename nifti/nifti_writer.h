// Writing a float32 3-D NIfTI-1 file (compressed for .nii.gz), the one writer of both builds.
#pragma once

#include <cstdint>
#include <string>

#include "nifti/nifti_format.h"
#include "platform/file_io.h"

// Geometry of a written volume; the fields go to the header as they are.
struct NiftiOutputHeader {
    std::int32_t nx = 0, ny = 0, nz = 0;
    float voxelSize[3] = {1, 1, 1};
    NiftiTransforms transforms;  // the quaternion only with a qform, the rows only with an sform
    std::string description;     // descrip: what the volume holds (its first 79 bytes)
};

// Writes a float32 3-D volume, x fastest, through `calls`; compressed when the path ends in .gz.
// False with `error` set to one line naming the file.
bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error, const FileCalls& calls = systemFileCalls());
