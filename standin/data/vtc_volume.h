// A VTC as the stand-in host holds it: int16 values voxel-major, with the geometry of its source.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Seconds per volume where a file gives none: the generated data's.
constexpr float kDefaultRepetitionTime = 2.0f;

// The repetition time in seconds: `seconds` when it is a finite number above 0, else the default.
inline float repetitionTimeOrDefault(float seconds) {
    return seconds > 0.0f && seconds <= std::numeric_limits<float>::max() ? seconds : kDefaultRepetitionTime;
}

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
    float repetitionTime = kDefaultRepetitionTime;  // seconds
    bool fromFile = false;
    std::string sourceName;  // input file name without folders and extension, or "phantom"
};

// How a NIfTI file is read into a VTC.
struct VtcLoadOptions {
    // Real values are rounded to the nearest whole number (halves to the even one) instead of
    // being refused when they are not whole.
    bool round = false;
};

// What a load found that the caller reports (results, a line for the user).
struct VtcLoadReport {
    // The header sets a scaling (scl_slope not 0 and not the identity). It is not applied: the
    // VTC holds the stored values. `slope` and `intercept` are the scaling the header describes
    // (1 and 0 when it describes none; an intercept that is no finite number counts as 0).
    bool scaled = false;
    double slope = 1.0;
    double intercept = 0.0;
    std::uint64_t roundedValues = 0;  // values that rounding changed
    // One line each for the user, about what was read otherwise than the header alone says:
    // a data offset before the end of the header, a scaling not applied.
    std::vector<std::string> notices;
};

// Reads a 4-D NIfTI file: NIfTI-1 or NIfTI-2, single (.nii, .nii.gz) or a pair (.hdr/.img, either
// perhaps .gz; give either name), endings in any case, each file opened once and only when it is
// a regular file (a named pipe is refused at once). int16 data as they are; other integer and real
// datatypes only when every value is a whole number in the int16 range (see VtcLoadOptions::round).
// Where a header leaves room, the reader decides:
// - scl_slope/scl_inter are not applied, to integer and real data alike: the VTC holds the stored
//   values (the analysis is meant for the scanner's raw numbers), and the report says so.
// - A single file's values start after its header: a vox_offset below 352 (NIfTI-2: 544), negative
//   or no finite number is read as that minimum and the report says so; in a pair, as 0.
// - The repetition time is pixdim[4] in the header's time unit when that is a finite time above 0,
//   else 2 s (repetitionTimeOrDefault).
// - The file is sized against its header before anything is allocated: a stored file must hold the
//   values, a compressed one must be large enough that a deflate stream could (1032 bytes per
//   compressed byte at the most); compressed data are checked against their checksum.
// False with `error` set (one line) otherwise; `out` is then unchanged. `progress` (may be null) is
// called with a fraction in [0, 1] as the values are read; `report` (may be null) receives what the
// caller should know.
// The Win32 build reads no NIfTI: there this refuses every file, and the tests hand the test host
// the plain form instead (loadPlainVtc).
bool loadNiftiVtc(const std::string& path, VtcVolume& out, std::string& error,
                  void (*progress)(double fraction) = nullptr, const VtcLoadOptions& options = VtcLoadOptions(),
                  VtcLoadReport* report = nullptr);

// Reads a VTC in the plain form the tests prepare for the Win32 test host (plain_vtc.h).
bool loadPlainVtc(const std::string& path, VtcVolume& out, std::string& error);

// Writes a float32 NIfTI-1 volume (.nii or .nii.gz by the path's ending) with the geometry of
// `like`, values in the voxel order of a map (x fastest, like.nx * like.ny * like.nz of them):
// the source's qform and sform when `like` came from a file, else its voxel size as a scanner
// sform. False with `error` set on failure.
bool writeNiftiFloatVolume(const std::string& path, const VtcVolume& like, const float* values,
                           std::string& error);
