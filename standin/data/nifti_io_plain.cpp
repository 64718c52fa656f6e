// The NIfTI-1 file layer in plain C++ (with zlib for .nii.gz when the build has it), for Win32 builds.
#include "standin/data/nifti_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "standin/data/nifti_format.h"

#ifdef SULCORA_DATA_HAVE_ZLIB
#include <zlib.h>
#endif

// Header field offsets of the NIfTI-1 layout.
namespace {
// Reads and writes the NIfTI-1 header field by field at fixed byte offsets, with stdio or zlib
// underneath. Opening reads the raw header, lets the signature check settle the byte order, parses
// the fields in that order and then reads past whatever lies before the first value. The open
// input carries the stream, the value size and the swap flag to later reads, which only move
// forward. Writing does not use that stream type: it builds a complete header block in memory and
// sends it out ahead of the values.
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

// A file read either directly or through zlib.
struct Stream {
    // An open stream has one of the two handles set, and read() picks zlib whenever the packed one
    // is.
    std::FILE* plain = nullptr;
#ifdef SULCORA_DATA_HAVE_ZLIB
    gzFile packed = nullptr;
#endif

    // Returns the number of bytes delivered. A count below the request means the end of the data
    // or an error; the two are not told apart, so callers compare the count with what they asked
    // for.
    std::size_t read(void* buffer, std::size_t bytes) {
#ifdef SULCORA_DATA_HAVE_ZLIB
        if (packed) {
            std::size_t total = 0;
            auto* out = static_cast<unsigned char*>(buffer);
            while (total < bytes) {
                // gzread takes an unsigned length but returns an int, so a request is cut into
                // pieces of at most 2^30 bytes. A 3 GiB read takes at least three calls.
                const std::size_t chunk = bytes - total < (1u << 30) ? bytes - total : (1u << 30);
                const int got = gzread(packed, out + total, static_cast<unsigned>(chunk));
                // 0 is the end of the data and a negative number an error; both leave the loop
                // with what has arrived so far.
                if (got <= 0) break;
                total += static_cast<std::size_t>(got);
            }
            return total;
        }
#endif
        return std::fread(buffer, 1, bytes, plain);
    }

    // Clearing the handles makes a second call harmless. There is no destructor, so whoever holds
    // an open stream has to call this.
    void close() {
        if (plain) std::fclose(plain);
        plain = nullptr;
#ifdef SULCORA_DATA_HAVE_ZLIB
        if (packed) gzclose(packed);
        packed = nullptr;
#endif
    }
};

// Reads a field, turning the file's byte order into the host's.
struct FieldReader {
    // Borrowed, not owned: the header block must outlive the reader and reach past each offset
    // asked for.
    const unsigned char* bytes;
    bool swapped;

    void load(std::size_t offset, void* out, std::size_t size) const {
        // Sets the largest field at 8 bytes. Going through bytes and memcpy also avoids reading a
        // number from an unaligned address.
        unsigned char value[8];
        // With `swapped` the bytes are taken from last to first: a big-endian 3 stored as 00 03
        // becomes 03 00, which a little-endian host reads as 3.
        for (std::size_t i = 0; i < size; ++i) value[i] = bytes[offset + (swapped ? size - 1 - i : i)];
        std::memcpy(out, value, size);
    }
    std::int32_t int16At(std::size_t offset) const {
        std::int16_t v;
        load(offset, &v, 2);
        return v;
    }
    float floatAt(std::size_t offset) const {
        float v;
        load(offset, &v, 4);
        return v;
    }
};

void swapValues(void* buffer, std::size_t count, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < count; ++i, p += size) {
        // The two indices meet in the middle: for 4 bytes they swap 0 with 3 and 1 with 2. A size
        // of 0 must not get here, since size - 1 would wrap around.
        for (std::size_t a = 0, b = size - 1; a < b; ++a, --b) {
            const unsigned char t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
}

// The library's validity rules: 1..7 dimensions, each at least 1 long, a datatype NIfTI-1 defines.
bool parseHeader(const unsigned char* bytes, bool swapped, NiftiInputHeader& header, long& dataOffset) {
    const FieldReader field{bytes, swapped};
    const std::int32_t rank = field.int16At(kDimOffset);
    if (rank < 1 || rank > 7) return false;
    header.dim[0] = rank;
    for (int i = 1; i < 8; ++i) {
        // Dimensions beyond the rank become 1 whatever the file holds there, so a product over all
        // seven stays right: rank 3 with 64, 64, 30 is followed by four ones.
        header.dim[i] = i <= rank ? field.int16At(kDimOffset + 2 * i) : 1;
        if (header.dim[i] < 1) return false;
    }
    header.datatype = field.int16At(kDatatypeOffset);
    // A name that begins with "code " marks a datatype without a name of its own. This test
    // depends on that wording in niftiDatatypeName, so the two must change together.
    if (niftiDatatypeName(header.datatype).compare(0, 5, "code ") == 0) return false;
    header.bytesPerValue = niftiBytesPerValue(header.datatype);
    for (int i = 0; i < 8; ++i) header.pixdim[i] = field.floatAt(kPixdimOffset + 4 * i);
    const float voxOffset = field.floatAt(kVoxOffsetOffset);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // limit is the largest float below 2^31, which keeps the cast valid where long has 32 bits, as
    // on Windows.
    if (!(voxOffset >= 0.0f && voxOffset < 2147483520.0f)) return false;
    dataOffset = static_cast<long>(voxOffset);
    // An offset inside the header, such as 0, is raised to the header's end, so the count of bytes
    // to skip cannot be negative.
    if (dataOffset < static_cast<long>(kNiftiHeaderSize)) dataOffset = static_cast<long>(kNiftiHeaderSize);
    // A single byte has no byte order, so it is read directly.
    header.xyztUnits = bytes[kXyztUnitsOffset];
    header.qformCode = field.int16At(kQformCodeOffset);
    header.sformCode = field.int16At(kSformCodeOffset);
    for (int i = 0; i < 3; ++i) {
        header.quatern[i] = field.floatAt(kQuaternOffset + 4 * i);
        header.qoffset[i] = field.floatAt(kQoffsetOffset + 4 * i);
    }
    // Only a negative pixdim[0] flips the sign; a stored 0 counts as +1.
    header.qfac = header.pixdim[0] < 0.0f ? -1.0f : 1.0f;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            // A row is four floats, or 16 bytes: row 1, column 2 lies at 280 + 16 + 8 = 304.
            header.srow[i][j] = header.sformCode > 0 ? field.floatAt(kSrowOffset + 16 * i + 4 * j) : 0.0f;
        }
    }
    // The sform wins over the qform when both are set. The fourth row is left alone here, so the
    // caller must pass a header that still has its default matrix.
    if (header.sformCode > 0) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) header.voxelToWorld[i][j] = header.srow[i][j];
        }
    } else if (header.qformCode > 0) {
        quaternionToMatrix(header.quatern, header.qoffset, header.pixdim, header.qfac, header.voxelToWorld);
    } else {
        // Only the diagonal is written; the rest relies on the identity matrix the header starts
        // with.
        for (int i = 0; i < 3; ++i) header.voxelToWorld[i][i] = header.pixdim[i + 1];
    }
    return true;
}

}  // namespace

// Owns its stream, but deleting it does not close that stream; closeNiftiInput does both in turn.
struct NiftiInput {
    Stream stream;
    std::string path;
    std::int32_t bytesPerValue = 0;
    bool swapped = false;
};

bool openNiftiInput(const std::string& path, NiftiInput*& input, NiftiInputHeader& header, std::string& error) {
    input = nullptr;
    std::unique_ptr<NiftiInput> opened(new NiftiInput);
    opened->path = path;
    errno = 0;
    if (hasCompressedName(path)) {
#ifdef SULCORA_DATA_HAVE_ZLIB
        opened->stream.packed = gzopen(path.c_str(), "rb");
        // zlib accepts a new buffer size only before the first read, so this has to follow the
        // open directly.
        if (opened->stream.packed) gzbuffer(opened->stream.packed, 1u << 17);
        if (!opened->stream.packed) {
            error = niftiOpenError(path, errno);
            return false;
        }
#else
        error = niftiCompressionUnavailableError(path);
        return false;
#endif
    } else {
        opened->stream.plain = std::fopen(path.c_str(), "rb");
        if (!opened->stream.plain) {
            error = niftiOpenError(path, errno);
            return false;
        }
    }
    unsigned char first[kNiftiHeaderSize];
    const std::size_t got = opened->stream.read(first, sizeof first);
    bool swapped = false;
    long dataOffset = 0;
    // Must come before parsing, because it sets the `swapped` flag by which the fields are read.
    if (!checkNiftiSignature(first, got, path, swapped, error)) {
        opened->stream.close();
        return false;
    }
    // Fields may already be filled in when this fails, so the header means nothing to the caller
    // after a false return.
    if (!parseHeader(first, swapped, header, dataOffset)) {
        error = niftiInvalidHeaderError(path);
        opened->stream.close();
        return false;
    }
    // Skip the extensions by reading: a compressed stream cannot seek cheaply anyway.
    unsigned char skip[4096];
    // Takes at most one buffer at a time: 5000 bytes to skip are read as 4096 and then 904.
    for (long left = dataOffset - static_cast<long>(kNiftiHeaderSize); left > 0;) {
        const std::size_t chunk = left < static_cast<long>(sizeof skip) ? static_cast<std::size_t>(left) : sizeof skip;
        if (opened->stream.read(skip, chunk) != chunk) {
            error = niftiTruncatedError(path);
            opened->stream.close();
            return false;
        }
        left -= static_cast<long>(chunk);
    }
    opened->bytesPerValue = header.bytesPerValue;
    opened->swapped = swapped;
    input = opened.release();
    return true;
}

bool readNiftiValues(NiftiInput* input, void* buffer, std::size_t count, std::string& error) {
    const std::size_t size = static_cast<std::size_t>(input->bytesPerValue);
    if (input->stream.read(buffer, count * size) != count * size) {
        error = niftiTruncatedError(input->path);
        return false;
    }
    // Single bytes need no swap, and a size of 0 has to be kept out of swapValues.
    if (input->swapped && size > 1) swapValues(buffer, count, size);
    return true;
}

void closeNiftiInput(NiftiInput* input) {
    if (!input) return;
    input->stream.close();
    delete input;
}

namespace {

// Builds the header as the library writes it, so that both layers produce the same bytes.
void buildHeader(const NiftiOutputHeader& header, unsigned char* bytes) {
    // Fields not set below stay 0. That includes the bytes after the magic, where a zero first
    // byte tells readers that no extension follows.
    std::memset(bytes, 0, kNiftiDataOffset);
    // These helpers store numbers in the host's byte order, and memcpy lets them write at any
    // offset.
    auto put32 = [bytes](std::size_t offset, std::int32_t v) { std::memcpy(bytes + offset, &v, 4); };
    auto put16 = [bytes](std::size_t offset, std::int32_t v) {
        const std::int16_t s = static_cast<std::int16_t>(v);
        std::memcpy(bytes + offset, &s, 2);
    };
    auto putFloat = [bytes](std::size_t offset, float v) { std::memcpy(bytes + offset, &v, 4); };
    put32(0, static_cast<std::int32_t>(kNiftiHeaderSize));
    bytes[kRegularOffset] = 'r';
    const std::int32_t dims[8] = {3, header.nx, header.ny, header.nz, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) put16(kDimOffset + 2 * i, dims[i]);
    put16(kDatatypeOffset, nifti_dt::kFloat32);
    put16(kBitpixOffset, 32);
    // pixdim[0] carries qfac's sign only for a file with a qform.
    const float qfac = header.qformCode > 0 ? (header.qfac < 0.0f ? -1.0f : 1.0f) : 0.0f;
    const float pixdim[8] = {qfac, header.voxelSize[0], header.voxelSize[1], header.voxelSize[2], 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) putFloat(kPixdimOffset + 4 * i, pixdim[i]);
    putFloat(kVoxOffsetOffset, static_cast<float>(kNiftiDataOffset));
    // By the NIfTI standard a slope of 0 means that the stored values are not scaled.
    putFloat(kSclSlopeOffset, 0.0f);
    bytes[kXyztUnitsOffset] = static_cast<unsigned char>(kNiftiUnitsMm | kNiftiUnitsSec);
    put16(kQformCodeOffset, header.qformCode);
    put16(kSformCodeOffset, header.sformCode);
    if (header.qformCode > 0) {
        for (int i = 0; i < 3; ++i) {
            putFloat(kQuaternOffset + 4 * i, header.quatern[i]);
            putFloat(kQoffsetOffset + 4 * i, header.qoffset[i]);
        }
    }
    if (header.sformCode > 0) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) putFloat(kSrowOffset + 16 * i + 4 * j, header.srow[i][j]);
        }
    }
    // Four bytes, including the terminating zero. This magic says that header and values share one
    // file.
    std::memcpy(bytes + kMagicOffset, "n+1", 4);
}

}  // namespace

bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error) {
    unsigned char head[kNiftiDataOffset];
    buildHeader(header, head);
    const std::size_t count =
        static_cast<std::size_t>(header.nx) * static_cast<std::size_t>(header.ny) * static_cast<std::size_t>(header.nz);
    if (hasCompressedName(path)) {
#ifdef SULCORA_DATA_HAVE_ZLIB
        gzFile file = gzopen(path.c_str(), "wb");
        if (!file) {
            error = niftiWriteError(path);
            return false;
        }
        bool ok = gzwrite(file, head, sizeof head) == static_cast<int>(sizeof head);
        const auto* bytes = reinterpret_cast<const unsigned char*>(values);
        for (std::size_t done = 0, total = count * 4; ok && done < total;) {
            // Capped at 2^30 because gzwrite reports its count as an int; a larger piece could not
            // be compared with the result.
            const std::size_t chunk = total - done < (1u << 30) ? total - done : (1u << 30);
            ok = gzwrite(file, bytes + done, static_cast<unsigned>(chunk)) == static_cast<int>(chunk);
            done += chunk;
        }
        // gzclose writes out what is still buffered, so its result counts. It runs after a failed
        // write as well, to release the file.
        if (gzclose(file) != Z_OK) ok = false;
        if (!ok) error = niftiWriteError(path);
        return ok;
#else
        error = niftiCompressionUnavailableError(path);
        return false;
#endif
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = niftiWriteError(path);
        return false;
    }
    bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head;
    // An empty volume is written as a header alone, without touching `values`.
    if (ok && count > 0) ok = std::fwrite(values, sizeof(float), count, file) == count;
    // Buffered data may fail to reach the disk only at this point, for example when it is full.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = niftiWriteError(path);
    return ok;
}
