// NIfTI-1 facts shared by both file layers: datatype codes, the header's signature and the error texts.
#include "standin/data/nifti_format.h"

#include <cerrno>
#include <cmath>
#include <cstring>

// Turns raw NIfTI-1 header bytes into answers a reader can act on: whether the file is acceptable,
// its byte order, what its datatype code means and where its voxels lie. checkNiftiSignature goes
// from the coarsest test to the finest and leaves either a byte order or one finished error
// sentence. It leans on the datatype names, because a code without a name is what it refuses. The
// remaining functions keep no state, so they can be called in any order, and the error texts are
// built here so that their wording stays in one place.
std::string niftiDatatypeName(std::int32_t datatype) {
    switch (datatype) {
        case nifti_dt::kBinary: return "binary";
        case nifti_dt::kUint8: return "uint8";
        case nifti_dt::kInt16: return "int16";
        case nifti_dt::kInt32: return "int32";
        case nifti_dt::kFloat32: return "float32";
        case nifti_dt::kComplex64: return "complex64";
        case nifti_dt::kFloat64: return "float64";
        case nifti_dt::kRgb24: return "rgb24";
        case nifti_dt::kInt8: return "int8";
        case nifti_dt::kUint16: return "uint16";
        case nifti_dt::kUint32: return "uint32";
        case nifti_dt::kInt64: return "int64";
        case nifti_dt::kUint64: return "uint64";
        case nifti_dt::kFloat128: return "float128";
        case nifti_dt::kComplex128: return "complex128";
        case nifti_dt::kComplex256: return "complex256";
        case nifti_dt::kRgba32: return "rgba32";
        default: return "code " + std::to_string(datatype);
    }
}

// Gives 0 for kBinary, which has a name but no whole number of bytes per value, and for unknown
// codes, so test for 0 before dividing by the result.
std::int32_t niftiBytesPerValue(std::int32_t datatype) {
    switch (datatype) {
        case nifti_dt::kUint8:
        case nifti_dt::kInt8: return 1;
        case nifti_dt::kInt16:
        case nifti_dt::kUint16: return 2;
        case nifti_dt::kRgb24: return 3;
        case nifti_dt::kInt32:
        case nifti_dt::kUint32:
        case nifti_dt::kFloat32:
        case nifti_dt::kRgba32: return 4;
        case nifti_dt::kInt64:
        case nifti_dt::kUint64:
        case nifti_dt::kFloat64:
        case nifti_dt::kComplex64: return 8;
        case nifti_dt::kFloat128:
        case nifti_dt::kComplex128: return 16;
        case nifti_dt::kComplex256: return 32;
        default: return 0;
    }
}

static std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

static std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[3]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[0]) << 24;
}

// On failure error holds the full message; on success it is left untouched. swapped is written
// only once size and magic have passed, so it means nothing after an earlier refusal.
bool checkNiftiSignature(const unsigned char* bytes, std::size_t size, const std::string& path, bool& swapped,
                         std::string& error) {
    // Tested before the length and the header size, since compressed bytes would otherwise be
    // reported as not being NIfTI-1 at all.
    if (size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
        error = path + " is gzip-compressed, but its name does not end in .gz";
        return false;
    }
    if (size < 4) {
        error = path + " is not a NIfTI-1 file (too short for a header)";
        return false;
    }
    // The header's first field is its own size, so reading it in both orders reveals the byte
    // order as well as the format.
    const std::uint32_t little = littleEndian32(bytes);
    const std::uint32_t big = bigEndian32(bytes);
    if (little == 540 || big == 540) {
        error = path + " is a NIfTI-2 file; only NIfTI-1 files are read";
        return false;
    }
    if (little != kNiftiHeaderSize && big != kNiftiHeaderSize) {
        error = path + " is not a NIfTI-1 file";
        return false;
    }
    if (size < kNiftiHeaderSize) {
        error = path + " is not a NIfTI-1 file (too short for a header)";
        return false;
    }
    // The magic fills the last four bytes of the 348-byte header; the size test above keeps this
    // read in bounds.
    const unsigned char* magic = bytes + 344;
    if (std::memcmp(magic, "ni1\0", 4) == 0) {
        error = path + " is the header of a .hdr/.img pair; only single-file NIfTI-1 (.nii) is read";
        return false;
    }
    if (std::memcmp(magic, "n+1\0", 4) != 0) {
        error = path + " is not a NIfTI-1 file (no NIfTI-1 magic)";
        return false;
    }
    swapped = little != kNiftiHeaderSize;
    // The library quietly lengthens an axis of length 0 to 1; such a header is refused here instead,
    // so that neither layer invents data the file does not describe.
    const unsigned char* dims = bytes + 40;
    // With swapped set, the bytes 00 40 (hex) give hi = 0 and lo = 0x40, hence 64. From 0x8000 up
    // the cast turns negative, which the tests below refuse.
    auto dimAt = [dims, swapped](int i) {
        const unsigned char lo = dims[2 * i + (swapped ? 1 : 0)], hi = dims[2 * i + (swapped ? 0 : 1)];
        return static_cast<std::int16_t>(lo | hi << 8);
    };
    const int rank = dimAt(0);
    bool valid = rank >= 1 && rank <= 7;
    // Only the axes up to rank are tested; entries beyond it may hold anything.
    for (int i = 1; valid && i <= rank; ++i) valid = dimAt(i) >= 1;
    // An undefined datatype code is refused here too, before the library would complain on stderr.
    const std::int16_t datatype = static_cast<std::int16_t>(
        swapped ? (bytes[70] << 8 | bytes[71]) : (bytes[70] | bytes[71] << 8));
    // Relies on the "code " prefix that niftiDatatypeName gives unknown codes; change both
    // together.
    if (valid) valid = niftiDatatypeName(datatype).compare(0, 5, "code ") != 0;
    if (!valid) {
        error = niftiInvalidHeaderError(path);
        return false;
    }
    return true;
}

// The match is case-sensitive, and the length test keeps the subtraction from wrapping on short
// names.
bool hasCompressedName(const std::string& path) {
    return path.size() >= 3 && path.compare(path.size() - 3, 3, ".gz") == 0;
}

// Only b, c and d are given; a follows from unit length. With all three 0, a is 1 and the matrix
// is just the voxel sizes on the diagonal plus the offsets in the last column.
void quaternionToMatrix(const float quatern[3], const float qoffset[3], const float pixdim[4], float qfac,
                        float matrix[4][4]) {
    double b = quatern[0], c = quatern[1], d = quatern[2];
    double a = 1.0 - (b * b + c * c + d * d);
    // For (1, 1, 0) a starts at -1, so b and c are scaled to about 0.707 and a becomes 0. This
    // also keeps the square root below from a negative argument.
    if (a < 1.0e-7) {
        // Not a unit quaternion: normalise (b, c, d) and take a 180-degree rotation.
        a = 1.0 / std::sqrt(b * b + c * c + d * d);
        b *= a;
        c *= a;
        d *= a;
        a = 0.0;
    } else {
        a = std::sqrt(a);
    }
    // A size that is zero or negative becomes 1, so no column of the matrix collapses or flips
    // through pixdim.
    const double xd = pixdim[1] > 0 ? pixdim[1] : 1.0;
    const double yd = pixdim[2] > 0 ? pixdim[2] : 1.0;
    double zd = pixdim[3] > 0 ? pixdim[3] : 1.0;
    // Flips the third column only; a qfac of 0 counts as positive.
    if (qfac < 0) zd = -zd;
    const double r[3][3] = {
        {(a * a + b * b - c * c - d * d) * xd, 2.0 * (b * c - a * d) * yd, 2.0 * (b * d + a * c) * zd},
        {2.0 * (b * c + a * d) * xd, (a * a + c * c - b * b - d * d) * yd, 2.0 * (c * d - a * b) * zd},
        {2.0 * (b * d - a * c) * xd, 2.0 * (c * d + a * b) * yd, (a * a + d * d - c * c - b * b) * zd}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) matrix[i][j] = static_cast<float>(r[i][j]);
        matrix[i][3] = qoffset[i];
        matrix[3][i] = 0.0f;
    }
    matrix[3][3] = 1.0f;
}

// Pass the errno value saved right after the failed open, as later calls may overwrite it. Apart
// from ENOENT, the wording comes from the C library and varies by platform.
std::string niftiOpenError(const std::string& path, int errorNumber) {
    if (errorNumber == ENOENT) return "Cannot open " + path + ": no such file";
    return "Cannot open " + path + ": " + std::strerror(errorNumber);
}

std::string niftiInvalidHeaderError(const std::string& path) {
    return path + " has an invalid NIfTI-1 header (dimensions or datatype)";
}

std::string niftiTruncatedError(const std::string& path) {
    return path + " ends before its data do";
}

std::string niftiCompressionUnavailableError(const std::string& path) {
    return path + ": compressed NIfTI (.nii.gz) is not supported by this build; use an uncompressed .nii";
}

std::string niftiWriteError(const std::string& path) {
    return "Cannot write " + path;
}
