// Writing a map of one value per voxel as a float32 NIfTI-1 file with the geometry of its VTC.
#pragma once

#include <string>

#include "nifti/vtc_volume.h"
#include "platform/file_io.h"

// Writes a float32 NIfTI-1 volume (.nii or .nii.gz by the path's ending) with the geometry of
// `like`, values in the voxel order of a map (x fastest, like.nx * like.ny * like.nz of them):
// the source's qform and sform when `like` came from a file, else its voxel size as a scanner
// sform; `description` goes to the header's descrip. False with `error` set on failure.
bool writeNiftiFloatVolume(const std::string& path, const VtcVolume& like, const float* values,
                           std::string& error, const FileCalls& calls = systemFileCalls(),
                           const std::string& description = std::string());
