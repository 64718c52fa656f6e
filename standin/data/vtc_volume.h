// A VTC as the stand-in host holds it: int16 values voxel-major, with the geometry of its source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VtcVolume {
    std::int32_t nx = 0;
    std::int32_t ny = 0;
    std::int32_t nz = 0;
    std::int32_t nt = 0;
    // ((z*ny + y)*nx + x)*nt + t: each voxel's series contiguous, x fastest.
    std::vector<std::int16_t> values;
    // Geometry for map files: voxel sizes in mm and the 4x4 voxel-to-world matrix (row-major).
    float voxelSize[3] = {3.0f, 3.0f, 3.0f};
    float sform[4][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}};
    int sformCode = 0;  // NIfTI xform code; 0 when the volume was generated
    int qformCode = 0;
    float quatern[3] = {0, 0, 0};  // quatern_b, c, d
    float qoffset[3] = {0, 0, 0};
    float qfac = 1.0f;
    float repetitionTime = 2.0f;  // seconds
    bool fromFile = false;
    std::string sourceName;  // input file name without folders and extension, or "phantom"
};

// One injected spike of the synthetic phantom.
struct PhantomSpike {
    std::int32_t x, y, z, t;
};

// Reads a 4-D NIfTI-1 file (.nii or .nii.gz). int16 data as they are; other datatypes only when
// every value is a whole number in the int16 range. False with `error` set otherwise (`out` is
// then unchanged). scl_slope/scl_inter are not applied. repetitionTime comes from pixdim[4] in
// the file's time unit, 2 s when the file gives none.
// `progress` (may be null) is called with a fraction in [0, 1] while a large file is reordered.
bool loadNiftiVtc(const std::string& path, VtcVolume& out, std::string& error,
                  void (*progress)(double fraction) = nullptr);

// Synthetic phantom: bright ellipsoid (~1000), dim background (~20), Gaussian noise, slow drift
// and a few spikes at known voxels and volumes (listed in `spikes`, by volume). The same values
// for the same size and seed on every platform. With at least 32 volumes there are four spikes
// (fewer only if the ellipsoid's core has fewer voxels), one per voxel, at the first and the
// last volume and two between; with the default thresholds (4 and 3) they are exactly the
// voxels and volumes a run counts as spikes. Negative sizes count as 0; a size whose value
// count exceeds int32 gives an empty 0 x 0 x 0 x 0 volume.
void makePhantom(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t nt, std::uint32_t seed,
                 VtcVolume& out, std::vector<PhantomSpike>& spikes);

// Writes a float32 NIfTI-1 volume (.nii or .nii.gz by the path's ending) with the geometry of
// `like`, values in the voxel order of a map (x fastest, like.nx * like.ny * like.nz of them):
// the source's qform and sform when `like` came from a file, else its voxel size as a scanner
// sform. False with `error` set on failure.
bool writeNiftiFloatVolume(const std::string& path, const VtcVolume& like, const float* values,
                           std::string& error);
