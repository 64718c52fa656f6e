// Test files in the NIfTI-1 layout, written byte by byte so that the tests do not trust the code under test.
#include "standin/data/tests/nifti_fixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
// Builds NIfTI-1 files for tests as byte vectors, stores them plainly or through zlib, and reads
// written files back for field checks. A fixture's bytes() places each header field at a fixed
// offset through Writer, appends the values and then applies any truncation; the result goes to
// writeFileBytes or writeGzipBytes. The *At readers work the other way, on bytes from
// readFileBytes or readGzipBytes. Files can go under one per-process folder, whose name carries
// the process id so that test programs running at once stay apart.
#define SULCORA_TEST_PID _getpid()
#else
#include <unistd.h>
#define SULCORA_TEST_PID getpid()
#endif

#ifdef SULCORA_TEST_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

struct Writer {
    std::vector<unsigned char>& out;
    bool big;

    // Copies in host order, or reversed when `big` is set, so on a little-endian host 348 becomes
    // 5C 01 00 00, or 00 00 01 5C when big. `out` must already reach offset + size, as nothing
    // here grows it.
    void put(std::size_t offset, const void* value, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(value);
        for (std::size_t i = 0; i < size; ++i) out[offset + i] = p[big ? size - 1 - i : i];
    }
    void put16(std::size_t offset, std::int16_t v) { put(offset, &v, 2); }
    void put32(std::size_t offset, std::int32_t v) { put(offset, &v, 4); }
    void putFloat(std::size_t offset, float v) { put(offset, &v, 4); }
};

}  // namespace

std::vector<unsigned char> NiftiFixture::bytes() const {
    // An offset of 348 or less, or NaN, still puts the data at 352, while the field at 108 keeps
    // the given number; a test can so state a bad offset over a sound layout.
    const std::size_t dataStart = voxOffset > 348 ? static_cast<std::size_t>(voxOffset) : 352;
    std::vector<unsigned char> out(dataStart, 0);
    Writer w{out, bigEndian};
    w.put32(0, sizeofHdr);
    out[38] = 'r';
    for (int i = 0; i < 8; ++i) w.put16(40 + 2 * i, dim[i]);
    w.put16(70, datatype);
    w.put16(72, bitpix);
    for (int i = 0; i < 8; ++i) w.putFloat(76 + 4 * i, pixdim[i]);
    w.putFloat(108, voxOffset);
    w.putFloat(112, sclSlope);
    w.putFloat(116, sclInter);
    out[123] = xyztUnits;
    w.put16(252, qformCode);
    w.put16(254, sformCode);
    for (int i = 0; i < 3; ++i) {
        w.putFloat(256 + 4 * i, quatern[i]);
        w.putFloat(268 + 4 * i, qoffset[i]);
        // Rows are 16 bytes apart: srow[1][2] lands at 280 + 16 + 8 = 304.
        for (int j = 0; j < 4; ++j) w.putFloat(280 + 16 * i + 4 * j, srow[i][j]);
    }
    std::memcpy(out.data() + 344, magic, 4);
    const std::size_t first = out.size();
    out.insert(out.end(), values.begin(), values.end());
    if (bigEndian && valueSize > 1) {
        // Whole values only: a leftover shorter than valueSize keeps its order.
        for (std::size_t i = first; i + valueSize <= out.size(); i += valueSize) {
            for (std::size_t a = i, b = i + valueSize - 1; a < b; ++a, --b) std::swap(out[a], out[b]);
        }
    }
    // Runs last and is clamped, so a cut may reach into the header or leave an empty file, but
    // never underflows.
    out.resize(out.size() - (truncateBy < out.size() ? truncateBy : out.size()));
    return out;
}

namespace {

// One folder per test process, removed when the process ends.
struct FixtureFolder {
    std::filesystem::path path;

    FixtureFolder()
        : path(std::filesystem::temp_directory_path() / ("sulcora_data_" + std::to_string(SULCORA_TEST_PID))) {
        std::filesystem::create_directories(path);
    }
    ~FixtureFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string fixtureFolder() {
    // Created on the first call and shared by later ones; its destructor runs at normal program
    // exit.
    static const FixtureFolder folder;
    return folder.path.string() + "/";
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closed before the throw, so a failed write leaks no handle.
    std::fclose(f);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty one.
    if (!f) return bytes;
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

bool fixtureHasZlib() {
#ifdef SULCORA_TEST_HAVE_ZLIB
    return true;
#else
    return false;
#endif
}

void writeGzipBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
#ifdef SULCORA_TEST_HAVE_ZLIB
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    const bool ok = bytes.empty() || gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                                         static_cast<int>(bytes.size());
    gzclose(f);
    if (!ok) throw std::runtime_error("cannot write " + path);
#else
    (void)bytes;
    // Throws rather than skipping, so callers ask fixtureHasZlib() first.
    throw std::runtime_error("no zlib for " + path);
#endif
}

std::vector<unsigned char> readGzipBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
#ifdef SULCORA_TEST_HAVE_ZLIB
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char chunk[65536];
    // gzread returns 0 at the end and -1 on an error; both end the loop and keep what was read
    // before.
    for (int got; (got = gzread(f, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    gzclose(f);
#else
    (void)path;
#endif
    return bytes;
}

std::int16_t int16At(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return static_cast<std::int16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::int32_t int32At(const std::vector<unsigned char>& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Starts at the highest byte: 5C 01 00 00 gives 0, 0, 1, then 0x15C = 348. at() throws when
    // the field runs past the end.
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes.at(offset + i);
    return static_cast<std::int32_t>(v);
}

float floatAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
    const std::uint32_t v = static_cast<std::uint32_t>(int32At(bytes, offset));
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Comparing bits tells 0.0 from -0.0 and lets a NaN match itself, which == does not.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
