// Loading a VTC in the plain form the tests prepare for the Win32 test host.
#include "testhost/plain_vtc.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "nifti/input_file.h"
#include "nifti/vtc_volume.h"

namespace {

// Builds the value byte by byte, so neither the alignment of p nor the host's byte order matters:
// 01 02 00 00 gives 513. Each byte is widened to unsigned first, since shifting a promoted int by
// 24 could reach its sign bit.
std::uint32_t word(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::int32_t int32At(const unsigned char* header, std::size_t offset) {
    return static_cast<std::int32_t>(word(header + offset));
}

float floatAt(const unsigned char* header, std::size_t offset) {
    const std::uint32_t bits = word(header + offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Cuts at the last separator of either kind, then at the last dot: "a/b.c.vtc" gives "b.c". A dot
// in first place is kept, so a name such as ".vtc" does not become empty.
std::string nameWithoutExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Closes the file on every way out of loadPlainVtc. It is created only after the open succeeded,
// so a failed open is not followed by a close.
struct FileCloser {
    InputFile& file;
    ~FileCloser() { closeInputFile(file); }
};

}  // namespace

bool loadPlainVtc(const std::string& path, VtcVolume& out, std::string& error) {
    InputFile file;
    if (!openInputFile(path, file, error)) return false;
    FileCloser closer{file};
    unsigned char header[kPlainVtcHeaderSize];
    std::size_t got = 0;
    if (!readInputFile(file, header, sizeof header, got, error)) return false;
    // The length is tested first, so that a short read never gets its unfilled header bytes
    // compared.
    if (got < sizeof header || std::memcmp(header, kPlainVtcSignature, 8) != 0 || word(header + 8) != 1) {
        error = path + " is not a plain VTC file";
        return false;
    }
    std::uint64_t count = 1;
    // The limit is tested after each factor, so the running product is below 2^31 before the next
    // multiplication. A dimension below 1 turns it to 0 and is refused. For example, 64 x 64 x 30
    // x 200 gives 24,576,000 values.
    for (int i = 0; i < 4; ++i) {
        const std::int32_t n = int32At(header, 12 + 4 * i);
        count *= n >= 1 ? static_cast<std::uint64_t>(n) : 0;  // each below 2^31: no overflow
        if (count == 0 || count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            error = path + " is not a plain VTC file (its dimensions)";
            return false;
        }
    }
    // The size must match exactly, so trailing bytes are refused too. Testing it before the
    // allocation keeps a header with false dimensions from reserving memory the file cannot fill.
    if (file.size != kPlainVtcHeaderSize + 2 * count) {
        error = path + " holds " + std::to_string(file.size) + " bytes, not the " +
                std::to_string(kPlainVtcHeaderSize + 2 * count) + " its header describes";
        return false;
    }
    VtcVolume loaded;
    try {
        loaded.values.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        error = path + ": not enough memory for its " + std::to_string(count) + " values";
        return false;
    } catch (const std::length_error&) {
        error = path + ": not enough memory for its " + std::to_string(count) + " values";
        return false;
    }
    // Little-endian int16 is the host order of both builds.
    if (!readInputFile(file, loaded.values.data(), 2 * loaded.values.size(), got, error)) return false;
    // A read can succeed with fewer bytes than asked for, so the count is checked apart from the
    // result.
    if (got != 2 * loaded.values.size()) {
        error = path + " ends before its data do";
        return false;
    }
    loaded.nx = int32At(header, 12);
    loaded.ny = int32At(header, 16);
    loaded.nz = int32At(header, 20);
    loaded.nt = int32At(header, 24);
    for (int i = 0; i < 3; ++i) {
        loaded.voxelSize[i] = floatAt(header, 28 + 4 * i);
        loaded.quatern[i] = floatAt(header, 52 + 4 * i);
        loaded.qoffset[i] = floatAt(header, 64 + 4 * i);
        // The matrix is stored row by row, four floats of 4 bytes each: row 1, column 2 is at 80 +
        // 16 + 8 = 104.
        for (int j = 0; j < 4; ++j) loaded.sform[i][j] = floatAt(header, 80 + 16 * i + 4 * j);
    }
    // The file holds three rows; the fourth is the constant 0 0 0 1 of an affine matrix.
    for (int j = 0; j < 4; ++j) loaded.sform[3][j] = j == 3 ? 1.0f : 0.0f;
    loaded.repetitionTime = repetitionTimeOrDefault(floatAt(header, 40));
    loaded.qformCode = int32At(header, 44);
    loaded.sformCode = int32At(header, 48);
    loaded.qfac = floatAt(header, 76);
    loaded.fromFile = true;
    loaded.sourceName = nameWithoutExtension(path);
    // The caller's volume is replaced only here, so every failure above leaves it as it was.
    out = std::move(loaded);
    return true;
}
