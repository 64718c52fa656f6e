// Writing a float32 3-D NIfTI-1 file (with zlib for .nii.gz), the one writer of both builds.
#include "nifti/nifti_writer.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "nifti/nifti_format.h"

namespace {

// Header field offsets of the NIfTI-1 layout.
constexpr std::size_t kHeaderSize = 348;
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
constexpr unsigned kNiftiUnitsMm = 2;
constexpr unsigned kNiftiUnitsSec = 8;

// The header as the field's library writes it (the bytes of earlier outputs stay the same).
void buildHeader(const NiftiOutputHeader& header, unsigned char* bytes) {
    const NiftiTransforms& t = header.transforms;
    std::memset(bytes, 0, kDataOffset);
    auto put32 = [bytes](std::size_t offset, std::int32_t v) { std::memcpy(bytes + offset, &v, 4); };
    auto put16 = [bytes](std::size_t offset, std::int32_t v) {
        const std::int16_t s = static_cast<std::int16_t>(v);
        std::memcpy(bytes + offset, &s, 2);
    };
    auto putFloat = [bytes](std::size_t offset, float v) { std::memcpy(bytes + offset, &v, 4); };
    put32(0, static_cast<std::int32_t>(kHeaderSize));
    bytes[kRegularOffset] = 'r';
    const std::int32_t dims[8] = {3, header.nx, header.ny, header.nz, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) put16(kDimOffset + 2 * i, dims[i]);
    put16(kDatatypeOffset, nifti_dt::kFloat32);
    put16(kBitpixOffset, 32);
    // pixdim[0] carries qfac's sign only for a file with a qform.
    const float qfac = t.qformCode > 0 ? (t.qfac < 0.0f ? -1.0f : 1.0f) : 0.0f;
    const float pixdim[8] = {qfac, header.voxelSize[0], header.voxelSize[1], header.voxelSize[2], 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) putFloat(kPixdimOffset + 4 * i, pixdim[i]);
    putFloat(kVoxOffsetOffset, static_cast<float>(kDataOffset));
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
    if (t.sformCode > 0) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) putFloat(kSrowOffset + 16 * i + 4 * j, t.srow[i][j]);
        }
    }
    std::memcpy(bytes + kMagicOffset, "n+1", 4);
}

}  // namespace

bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error) {
    unsigned char head[kDataOffset];
    buildHeader(header, head);
    const std::size_t count =
        static_cast<std::size_t>(header.nx) * static_cast<std::size_t>(header.ny) * static_cast<std::size_t>(header.nz);
    if (hasCompressedName(path)) {
        gzFile file = gzopen(path.c_str(), "wb");
        if (!file) {
            error = "Cannot write " + path;
            return false;
        }
        bool ok = gzwrite(file, head, sizeof head) == static_cast<int>(sizeof head);
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        for (std::size_t done = 0, total = count * 4; ok && done < total;) {
            const std::size_t chunk = total - done < (1u << 30) ? total - done : (1u << 30);
            ok = gzwrite(file, bytes + done, static_cast<unsigned>(chunk)) == static_cast<int>(chunk);
            done += chunk;
        }
        if (gzclose(file) != Z_OK) ok = false;
        if (!ok) error = "Cannot write " + path;
        return ok;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "Cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head;
    if (ok && count > 0) ok = std::fwrite(values, sizeof(float), count, file) == count;
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = "Cannot write " + path;
    return ok;
}
