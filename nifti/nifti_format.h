// NIfTI facts the reader and the writer share: datatype codes and names, file endings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/name_endings.h"

namespace nifti_dt {
constexpr std::int32_t kBinary = 1;
constexpr std::int32_t kUint8 = 2;
constexpr std::int32_t kInt16 = 4;
constexpr std::int32_t kInt32 = 8;
constexpr std::int32_t kFloat32 = 16;
constexpr std::int32_t kComplex64 = 32;
constexpr std::int32_t kFloat64 = 64;
constexpr std::int32_t kRgb24 = 128;
constexpr std::int32_t kInt8 = 256;
constexpr std::int32_t kUint16 = 512;
constexpr std::int32_t kUint32 = 768;
constexpr std::int32_t kInt64 = 1024;
constexpr std::int32_t kUint64 = 1280;
constexpr std::int32_t kFloat128 = 1536;
constexpr std::int32_t kComplex128 = 1792;
constexpr std::int32_t kComplex256 = 2048;
constexpr std::int32_t kRgba32 = 2304;
}  // namespace nifti_dt

// The transform fields of a header: the qform (quaternion, offsets, qfac) and the sform's rows, each
// with its code (0: none).
struct NiftiTransforms {
    std::int32_t qformCode = 0;
    std::int32_t sformCode = 0;
    float quatern[3] = {0, 0, 0};  // quatern_b, c, d
    float qoffset[3] = {0, 0, 0};
    float qfac = 1.0f;
    float srow[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
};

// "int16", "float32", ...; "code N" for a code NIfTI does not define.
std::string niftiDatatypeName(std::int32_t datatype);

// Bytes of one value; 0 for packed bits and for unknown codes.
std::int32_t niftiBytesPerValue(std::int32_t datatype);

// The endings a NIfTI file's name may have, in any mix of cases, longest first.
constexpr const char* kNiftiEndings[] = {".nii.gz", ".nii", ".hdr.gz", ".img.gz", ".hdr", ".img"};

// `name` without its NIfTI ending (as it is when it has none).
std::string niftiStem(const std::string& name);

// True when the path ends in ".gz" (any case).
bool hasCompressedName(const std::string& path);

std::string niftiTruncatedError(const std::string& path);
