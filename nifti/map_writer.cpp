// Writing a map (one float per voxel) as a 3-D NIfTI-1 file with the geometry of its VTC.
#include "nifti/nifti_writer.h"
#include "nifti/vtc_volume.h"
#include "nifti/map_writer.h"
#include "common/name_endings.h"

namespace {

constexpr std::int32_t kXformScannerAnat = 1;

}  // namespace

bool writeNiftiFloatVolume(const std::string& path, const VtcVolume& like, const float* values, std::string& error,
                           const FileCalls& calls, const std::string& description) {
    if (!endsWith(path, ".nii") && !endsWith(path, ".nii.gz")) {
        error = path + ": a map file name must end in .nii or .nii.gz";
        return false;
    }
    if (like.nx < 1 || like.ny < 1 || like.nz < 1 || like.nx > 32767 || like.ny > 32767 || like.nz > 32767) {
        error = path + ": a map needs 1 to 32767 voxels along each axis, not " + std::to_string(like.nx) + " x " +
                std::to_string(like.ny) + " x " + std::to_string(like.nz);
        return false;
    }
    if (!values) {
        error = path + ": no map values to write";
        return false;
    }
    NiftiOutputHeader header;
    header.description = description;
    header.nx = like.nx;
    header.ny = like.ny;
    header.nz = like.nz;
    for (int i = 0; i < 3; ++i) {
        header.voxelSize[i] = like.voxelSize[i];
        for (int j = 0; j < 4; ++j) header.transforms.srow[i][j] = like.sform[i][j];
    }
    if (like.fromFile) {
        // The map lies exactly where its source did: both of the source's transforms, unchanged.
        header.transforms.qformCode = like.qformCode;
        header.transforms.sformCode = like.sformCode;
        for (int i = 0; i < 3; ++i) {
            header.transforms.quatern[i] = like.quatern[i];
            header.transforms.qoffset[i] = like.qoffset[i];
        }
        header.transforms.qfac = like.qfac;
    } else {
        // A generated volume has only its voxel size: a plain scaling sform.
        header.transforms.qformCode = 0;
        header.transforms.sformCode = kXformScannerAnat;
    }
    return writeNiftiFloat3d(path, header, values, error, calls);
}
