// Writing a float32 3-D NIfTI-1 file (compressed for .nii.gz), the one writer of both builds.
#include "nifti/nifti_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/whole_file.h"
#include "nifti/gzip_stream.h"
#include "nifti/nifti_format.h"

namespace {

// Header field offsets of the NIfTI-1 layout.
constexpr std::size_t kHeaderSize = 348;
// Also the length of the header buffer and of the first write, so the values begin at exactly this
// byte of the uncompressed data.
constexpr std::size_t kDataOffset = 352;  // the header and the four extension bytes
constexpr std::size_t kRegularOffset = 38;
constexpr std::size_t kDimOffset = 40;
constexpr std::size_t kDatatypeOffset = 70;
constexpr std::size_t kBitpixOffset = 72;
constexpr std::size_t kPixdimOffset = 76;
constexpr std::size_t kVoxOffsetOffset = 108;
constexpr std::size_t kSclSlopeOffset = 112;
constexpr std::size_t kXyztUnitsOffset = 123;
constexpr std::size_t kQformCodeOffset = 252;
constexpr std::size_t kSformCodeOffset = 254;
constexpr std::size_t kQuaternOffset = 256;
constexpr std::size_t kQoffsetOffset = 268;
constexpr std::size_t kSrowOffset = 280;
constexpr std::size_t kMagicOffset = 344;
constexpr std::size_t kDescripOffset = 148;
constexpr std::size_t kDescripBytes = 80;  // with its terminating NUL
constexpr unsigned kNiftiUnitsMm = 2;
constexpr unsigned kNiftiUnitsSec = 8;

// The header as the field's library writes it (the bytes of earlier outputs stay the same).
void buildHeader(const NiftiOutputHeader& header, unsigned char* bytes) {
    const NiftiTransforms& t = header.transforms;
    // Everything not set below relies on this zeroing: unused fields, the four extension bytes
    // (zero: no extension follows) and the NUL that ends the description.
    std::memset(bytes, 0, kDataOffset);
    // Copied in host byte order; a reader tells the order from the first field, which must read as
    // 348.
    auto put32 = [bytes](std::size_t offset, std::int32_t v) { std::memcpy(bytes + offset, &v, 4); };
    // NIfTI-1 stores these fields in 16 bits, so an axis may be at most 32767 for the header to
    // agree with the values.
    auto put16 = [bytes](std::size_t offset, std::int32_t v) {
        const std::int16_t s = static_cast<std::int16_t>(v);
        std::memcpy(bytes + offset, &s, 2);
    };
    auto putFloat = [bytes](std::size_t offset, float v) { std::memcpy(bytes + offset, &v, 4); };
    put32(0, static_cast<std::int32_t>(kHeaderSize));
    bytes[kRegularOffset] = 'r';
    // The first entry counts the axes in use; those after nz are unused.
    const std::int32_t dims[8] = {3, header.nx, header.ny, header.nz, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) put16(kDimOffset + 2 * i, dims[i]);
    put16(kDatatypeOffset, nifti_dt::kFloat32);
    put16(kBitpixOffset, 32);
    // pixdim[0] carries qfac's sign only for a file with a qform.
    const float qfac = t.qformCode > 0 ? (t.qfac < 0.0f ? -1.0f : 1.0f) : 0.0f;
    // With a qform the first entry is exactly 1 or -1, whatever the size of t.qfac: 0 gives 1,
    // -0.5 gives -1.
    const float pixdim[8] = {qfac, header.voxelSize[0], header.voxelSize[1], header.voxelSize[2], 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) putFloat(kPixdimOffset + 4 * i, pixdim[i]);
    putFloat(kVoxOffsetOffset, static_cast<float>(kDataOffset));
    // A slope of zero tells readers to take the values as stored, unscaled.
    putFloat(kSclSlopeOffset, 0.0f);
    bytes[kXyztUnitsOffset] = static_cast<unsigned char>(kNiftiUnitsMm | kNiftiUnitsSec);
    put16(kQformCodeOffset, t.qformCode);
    put16(kSformCodeOffset, t.sformCode);
    if (t.qformCode > 0) {
        for (int i = 0; i < 3; ++i) {
            putFloat(kQuaternOffset + 4 * i, t.quatern[i]);
            putFloat(kQoffsetOffset + 4 * i, t.qoffset[i]);
        }
    }
    // Rows are 16 bytes apart: row 2, column 3 lands at 280 + 32 + 12 = 324 and ends at 328,
    // before the magic at 344.
    if (t.sformCode > 0) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) putFloat(kSrowOffset + 16 * i + 4 * j, t.srow[i][j]);
        }
    }
    // At most 79 bytes are copied, so byte 148 + 79 = 227 stays zero and ends the text.
    const std::size_t described = std::min(header.description.size(), kDescripBytes - 1);
    std::memcpy(bytes + kDescripOffset, header.description.data(), described);
    // The fourth byte is the literal's NUL; this magic says that header and values share one file.
    std::memcpy(bytes + kMagicOffset, "n+1", 4);
}

}  // namespace

namespace {

// Fits writeFile to the callback writeGzipStream takes; `file` must be the OpenedFile handed over
// with it.
bool writePiece(void* file, const unsigned char* bytes, std::size_t size) {
    return writeFile(*static_cast<OpenedFile*>(file), reinterpret_cast<const char*>(bytes), size);
}

// Writes the header and the values, deflated into a gzip member when asked, in pieces, so that a
// map never needs a second copy in memory.
bool writeStream(OpenedFile& file, const unsigned char* head, const unsigned char* values, std::size_t valueBytes,
                 bool compressed, std::string& reason) {
    // A failure here leaves `reason` empty, so the caller reports errno instead.
    if (!compressed)
        return writeFile(file, reinterpret_cast<const char*>(head), kDataOffset) &&
               writeFile(file, reinterpret_cast<const char*>(values), valueBytes);
    // Both runs go into one stream, so inflating it gives the same bytes as the plain file.
    const ByteRun runs[2] = {{head, kDataOffset}, {values, valueBytes}};
    return writeGzipStream(runs, 2, &writePiece, &file, reason);
}

}  // namespace

// `values` must hold nx * ny * nz floats; they are written in host byte order, like the header.
bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error, const FileCalls& calls) {
    unsigned char head[kDataOffset];
    buildHeader(header, head);
    // Widened before multiplying: 1024 * 1024 * 2048 is 2^31, one more than a 32-bit int holds.
    const std::size_t count =
        static_cast<std::size_t>(header.nx) * static_cast<std::size_t>(header.ny) * static_cast<std::size_t>(header.nz);
    OpenedFile file{};
    // Cleared so that a failure which sets no errno is not reported with an older one.
    errno = 0;
    if (!openFile(file, calls, path.c_str(), FileOpening::kReplacing)) {
        error = writeFailure(path, errno);
        return false;
    }
    std::string reason;
    errno = 0;
    bool ok = writeStream(file, head, reinterpret_cast<const unsigned char*>(values), count * sizeof(float),
                          hasCompressedName(path), reason);
    // Taken before closing, which may change errno.
    int number = ok ? 0 : errno;
    errno = 0;
    // The file is closed even after a failed write, but a failed close counts only when the write
    // succeeded, so the first error is the one reported.
    if (!closeFile(file) && ok) ok = false, number = errno;
    if (!ok) error = reason.empty() ? writeFailure(path, number) : "cannot write " + path + ": " + reason;
    return ok;
}
