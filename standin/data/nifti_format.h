// NIfTI-1 facts shared by both file layers: datatype codes, the header's signature and the error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

constexpr std::size_t kNiftiHeaderSize = 348;
constexpr std::size_t kNiftiDataOffset = 352;  // header plus the four extension bytes

// "int16", "float32", ...; "code N" for a code NIfTI-1 does not define.
std::string niftiDatatypeName(std::int32_t datatype);

// Bytes of one value; 0 for packed bits and for unknown codes.
std::int32_t niftiBytesPerValue(std::int32_t datatype);

// Checks the first bytes of a file (up to kNiftiHeaderSize) for a single-file NIfTI-1 header with
// 1 to 7 dimensions, each at least 1 long, and a defined datatype code. Sets `swapped` when the
// header was written with the other byte order. False with `error` set.
bool checkNiftiSignature(const unsigned char* bytes, std::size_t size, const std::string& path, bool& swapped,
                         std::string& error);

// True when the path ends in ".gz": such files are read through zlib.
bool hasCompressedName(const std::string& path);

// The voxel-to-world matrix of a quaternion header, computed as the format defines it.
void quaternionToMatrix(const float quatern[3], const float qoffset[3], const float pixdim[4], float qfac,
                        float matrix[4][4]);

// Error texts both layers use, so that a file fails the same way on every platform.
std::string niftiOpenError(const std::string& path, int errorNumber);
std::string niftiInvalidHeaderError(const std::string& path);
std::string niftiTruncatedError(const std::string& path);
std::string niftiCompressionUnavailableError(const std::string& path);
std::string niftiWriteError(const std::string& path);
