// Test files in the NIfTI-1 and NIfTI-2 layouts, written byte by byte so that the tests do not trust the code under test.
#include "nifti/tests/nifti_fixture.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <process.h>
// Builds NIfTI files in memory from a NiftiFixture and holds the file, compression and capture
// helpers the tests share. A single file starts as a zero-filled buffer reaching to the data; a
// Writer places the header fields at fixed offsets in the chosen byte order, and the values are
// appended last. A pair's header and data come from two separate calls. The compression helpers
// make gzip or raw deflate data, and another walks such raw data to find its blocks. Files go to
// one folder per process, made on first use, where the stderr capture keeps its text too.
#define SULCORA_TEST_PID _getpid()
#define SULCORA_DUP _dup
#define SULCORA_DUP2 _dup2
#define SULCORA_CLOSE _close
#else
#include <unistd.h>
#define SULCORA_TEST_PID getpid()
#define SULCORA_DUP dup
#define SULCORA_DUP2 dup2
#define SULCORA_CLOSE close
#endif

namespace {

// Writes into a buffer that already covers the header: nothing here grows it or checks an offset.
struct Writer {
    std::vector<unsigned char>& out;
    bool big;

    // Copies the value's bytes in host order, or back to front for big. On a little-endian host
    // 348 is 5C 01 00 00, and reversed 00 00 01 5C.
    void put(std::size_t offset, const void* value, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(value);
        for (std::size_t i = 0; i < size; ++i) out[offset + i] = p[big ? size - 1 - i : i];
    }
    void put16(std::size_t offset, std::int16_t v) { put(offset, &v, 2); }
    void put32(std::size_t offset, std::int32_t v) { put(offset, &v, 4); }
    void put64(std::size_t offset, std::int64_t v) { put(offset, &v, 8); }
    // NIfTI-1 stores these fields as 32-bit floats, so the fixture's double is narrowed before its
    // bytes are taken.
    void putFloat(std::size_t offset, double v) {
        const float f = static_cast<float>(v);
        put(offset, &f, 4);
    }
    void putDouble(std::size_t offset, double v) { put(offset, &v, 8); }
};

// Any version other than 1 is laid out as NIfTI-2.
std::size_t headerSizeOf(const NiftiFixture& f) { return f.version == 1 ? 348 : 540; }

// The 4 bytes after the header are the extension flag, giving 352 or 544. A pair's data file has
// no header to step over.
std::size_t minimumOffset(const NiftiFixture& f) { return f.pair ? 0 : headerSizeOf(f) + 4; }

// Where the values go: the offset if the format allows it, else its minimum.
std::size_t dataStart(const NiftiFixture& f) {
    if (f.voxOffset == -1) return minimumOffset(f);
    // Version 1 holds the offset as a float, so the limit is tested on what a reader will see:
    // 351.99999999 becomes 352 and is accepted.
    const double offset = f.version == 1 ? static_cast<double>(static_cast<float>(f.voxOffset)) : f.voxOffset;
    // Far offsets are not padded out: such a file simply lacks the values where its header says.
    if (!std::isfinite(offset) || offset < static_cast<double>(minimumOffset(f)) || offset > 16e6)
        return minimumOffset(f);
    // A fraction is dropped: 360.7 puts the values at byte 360.
    return static_cast<std::size_t>(offset);
}

void writeHeader1(const NiftiFixture& f, double offset, Writer& w) {
    // The dimensions are 64-bit in the fixture and 16-bit in this layout, so larger numbers lose
    // their upper bits.
    for (int i = 0; i < 8; ++i) w.put16(40 + 2 * i, static_cast<std::int16_t>(f.dim[i]));
    w.put16(70, f.datatype);
    w.put16(72, f.bitpix);
    for (int i = 0; i < 8; ++i) w.putFloat(76 + 4 * i, f.pixdim[i]);
    w.putFloat(108, offset);
    w.putFloat(112, f.sclSlope);
    w.putFloat(116, f.sclInter);
    w.out[123] = f.xyztUnits;
    w.put16(252, f.qformCode);
    w.put16(254, f.sformCode);
    for (int i = 0; i < 3; ++i) {
        w.putFloat(256 + 4 * i, f.quatern[i]);
        w.putFloat(268 + 4 * i, f.qoffset[i]);
        for (int j = 0; j < 4; ++j) w.putFloat(280 + 16 * i + 4 * j, f.srow[i][j]);
    }
    // Copied directly, because text is not byte-swapped. Four bytes are read, so a magic of the
    // caller's own needs three characters and the closing zero, or more.
    std::memcpy(w.out.data() + 344, f.magic ? f.magic : (f.pair ? "ni1" : "n+1"), 4);
}

void writeHeader2(const NiftiFixture& f, double offset, Writer& w) {
    const char* magic = f.magic ? f.magic : (f.pair ? "ni2" : "n+2");
    std::memcpy(w.out.data() + 4, magic, 4);
    // These line-ending bytes follow the magic in NIfTI-2, so that a transfer that rewrites line
    // endings can be noticed.
    std::memcpy(w.out.data() + 8, "\r\n\032\n", 4);
    w.put16(12, f.datatype);
    w.put16(14, f.bitpix);
    for (int i = 0; i < 8; ++i) w.put64(16 + 8 * i, f.dim[i]);
    for (int i = 0; i < 8; ++i) w.putDouble(104 + 8 * i, f.pixdim[i]);
    w.put64(168, static_cast<std::int64_t>(offset));
    w.putDouble(176, f.sclSlope);
    w.putDouble(184, f.sclInter);
    w.put32(344, f.qformCode);
    w.put32(348, f.sformCode);
    for (int i = 0; i < 3; ++i) {
        w.putDouble(352 + 8 * i, f.quatern[i]);
        w.putDouble(376 + 8 * i, f.qoffset[i]);
        for (int j = 0; j < 4; ++j) w.putDouble(400 + 32 * i + 8 * j, f.srow[i][j]);
    }
    // A 32-bit field here, where version 1 has a single byte.
    w.put32(500, f.xyztUnits);
}

void appendValues(const NiftiFixture& f, std::vector<unsigned char>& out) {
    const std::size_t first = out.size();
    out.insert(out.end(), f.values.begin(), f.values.end());
    // Single bytes have no order to swap. For wider values the two ends are exchanged inwards, so
    // 01 02 03 04 becomes 04 03 02 01; leftover bytes short of a whole value stay as they are.
    if (f.bigEndian && f.valueSize > 1) {
        for (std::size_t i = first; i + f.valueSize <= out.size(); i += f.valueSize) {
            for (std::size_t a = i, b = i + f.valueSize - 1; a < b; ++a, --b) std::swap(out[a], out[b]);
        }
    }
    // Counts from the end of the whole buffer, so a large truncateBy cuts into the header too. One
    // beyond the size leaves nothing and does not wrap around.
    out.resize(out.size() - (f.truncateBy < out.size() ? f.truncateBy : out.size()));
}

}  // namespace

std::vector<unsigned char> NiftiFixture::bytes() const {
    const std::size_t headerSize = headerSizeOf(*this);
    // The zeros also fill the extension flag, which then says that no extensions follow.
    std::vector<unsigned char> out(pair ? headerSize : dataStart(*this), 0);
    Writer w{out, bigEndian};
    w.put32(0, sizeofHdr != 0 ? sizeofHdr : static_cast<std::int32_t>(headerSize));
    // The header states the requested offset even where dataStart refuses it. With voxOffset 100 a
    // single version 1 file says 100, while its values begin at 352.
    const double offset = voxOffset == -1 ? static_cast<double>(minimumOffset(*this)) : voxOffset;
    if (version == 1) {
        out[38] = 'r';
        writeHeader1(*this, offset, w);
    } else {
        writeHeader2(*this, offset, w);
    }
    if (!pair) appendValues(*this, out);
    return out;
}

std::vector<unsigned char> NiftiFixture::imageBytes() const {
    std::vector<unsigned char> out(dataStart(*this), 0);
    appendValues(*this, out);
    return out;
}

namespace {

// One folder per test process, removed when the process ends.
struct FixtureFolder {
    std::filesystem::path path;

    // The process id keeps test programs running at the same time out of each other's files.
    FixtureFolder()
        : path(std::filesystem::temp_directory_path() / ("sulcora_data_" + std::to_string(SULCORA_TEST_PID))) {
        std::filesystem::create_directories(path);
    }
    ~FixtureFolder() {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string fixtureFolder() {
    // Created on the first call and destroyed at normal program exit, which removes the folder and
    // its contents.
    static const FixtureFolder folder;
    return folder.path.string() + "/";
}

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot create " + path);
    // An empty vector may have a null data pointer, so fwrite is skipped. The result is kept until
    // the file is closed, and only then can the function throw.
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) throw std::runtime_error("cannot write " + path);
}

std::vector<unsigned char> readFileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty one, so callers check
    // the size.
    if (!f) return bytes;
    unsigned char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    return bytes;
}

std::vector<unsigned char> gzipped(const std::vector<unsigned char>& bytes, std::size_t members, int level) {
    std::vector<unsigned char> out;
    // Rounded up so that the members cover all bytes: 10 bytes in 4 members give 3, 3, 3 and 1.
    // With 5 bytes the step is 2 and the fourth member is empty. Zero members give empty output.
    const std::size_t step = (bytes.size() + members - 1) / (members ? members : 1);
    for (std::size_t start = 0, m = 0; m < members; ++m, start += step) {
        const std::size_t end = start + step < bytes.size() ? start + step : bytes.size();
        z_stream s{};
        // Adding 16 to the window bits makes zlib write a gzip header and trailer.
        if (deflateInit2(&s, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2");
        // Room for the worst case, so that the single Z_FINISH call below can complete the member.
        std::vector<unsigned char> member(deflateBound(&s, end > start ? end - start : 0) + 64);
        // Once start has passed the end, the length is 0 and the pointer stays at the beginning,
        // not beyond the data.
        s.next_in = const_cast<unsigned char*>(bytes.data() + (start < end ? start : 0));
        s.avail_in = static_cast<unsigned>(end > start ? end - start : 0);
        s.next_out = member.data();
        s.avail_out = static_cast<unsigned>(member.size());
        if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
        member.resize(s.total_out);
        deflateEnd(&s);
        out.insert(out.end(), member.begin(), member.end());
    }
    return out;
}

std::vector<unsigned char> syncFlushedDeflate(const std::vector<unsigned char>& bytes, int level) {
    z_stream s{};
    // Negative window bits select raw deflate, with no header or checksum.
    if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> out(deflateBound(&s, bytes.size()) + 64);
    s.next_in = const_cast<unsigned char*>(bytes.data());
    s.avail_in = static_cast<unsigned>(bytes.size());
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned>(out.size());
    // Success is Z_OK and not Z_STREAM_END, since a sync flush leaves the stream open. The output
    // then ends on a byte boundary with 00 00 FF FF.
    if (deflate(&s, Z_SYNC_FLUSH) != Z_OK) throw std::runtime_error("deflate");
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::vector<unsigned char> storedGzip(const std::vector<unsigned char>& bytes) {
    // The gzip magic, method 8 for deflate, no flags, no time, no extra flags, and 3 for Unix.
    std::vector<unsigned char> out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    std::size_t at = 0;
    // Runs at least once, so empty input still gets the final block a valid stream needs.
    do {
        // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465.
        const std::size_t n = bytes.size() - at < 65535 ? bytes.size() - at : 65535;
        // The final-block bit and two zero type bits, padded to a whole byte. Stored blocks end on
        // a byte boundary, so the next header starts on one too.
        out.push_back(at + n == bytes.size() ? 1 : 0);
        out.push_back(static_cast<unsigned char>(n & 0xff));
        out.push_back(static_cast<unsigned char>(n >> 8));
        // The length is repeated with its bits inverted, as the format demands: 5 is written 05 00
        // FA FF.
        out.push_back(static_cast<unsigned char>(~n & 0xff));
        out.push_back(static_cast<unsigned char>((~n >> 8) & 0xff));
        out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        at += n;
    } while (at < bytes.size());
    // The trailer is the CRC of the uncompressed bytes, then their count modulo 2^32, both lowest
    // byte first.
    const auto crc = static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<unsigned>(bytes.size())));
    const auto size = static_cast<std::uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(size >> (8 * i)));
    return out;
}

std::vector<BlockBoundary> blockBoundaries(const std::vector<unsigned char>& raw) {
    std::vector<BlockBoundary> found;
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    std::vector<unsigned char> out(std::size_t(1) << 16);
    s.next_in = const_cast<unsigned char*>(raw.data());
    s.avail_in = static_cast<unsigned>(raw.size());
    // The first block starts at bit 0, and no stop in the loop would report it.
    found.push_back(BlockBoundary{0, 0});
    for (;;) {
        // The same buffer is reused each time: only the running totals matter, and zlib keeps its
        // own window for back references.
        s.next_out = out.data();
        s.avail_out = static_cast<unsigned>(out.size());
        // Z_BLOCK returns at block ends as well as when the buffer is full. Bit 128 of data_type
        // marks a block end, bit 64 the last block, and the low three bits count unused bits in
        // the last byte read. With 10 bytes read and 3 bits unused, the next block starts at bit
        // 77.
        const int result = inflate(&s, Z_BLOCK);
        // The end of the stream and any error both stop the walk, keeping the boundaries found so
        // far.
        if (result != Z_OK) break;
        // At a block's end: the next one's first bit.
        if ((s.data_type & 128) != 0 && (s.data_type & 64) == 0)
            found.push_back(BlockBoundary{std::uint64_t(s.total_in) * 8 - (s.data_type & 7), s.total_out});
        if (s.avail_in == 0) break;
    }
    inflateEnd(&s);
    return found;
}

void writeGzipBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    writeFileBytes(path, gzipped(bytes));
}

std::vector<unsigned char> readGzipBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return bytes;
    unsigned char chunk[65536];
    // gzread continues across members and copies data that is not gzip unchanged. Zero ends the
    // loop and so does -1, so a damaged file yields only what was read before the error.
    for (int got; (got = gzread(f, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
    gzclose(f);
    return bytes;
}

std::int16_t int16At(const std::vector<unsigned char>& bytes, std::size_t offset) {
    // The bounds-checked at() throws on a short buffer. The shift binds tighter than the or, so 5C
    // 01 gives 0x015C, or 348.
    return static_cast<std::int16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::int32_t int32At(const std::vector<unsigned char>& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up, so the result does not depend on the host's
    // byte order.
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes.at(offset + i);
    return static_cast<std::int32_t>(v);
}

float floatAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
    const std::uint32_t v = static_cast<std::uint32_t>(int32At(bytes, offset));
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Lets tests tell -0.0 from 0.0 and compare NaN values.
std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

StderrCapture::StderrCapture() : path_(fixtureFolder() + "stderr.txt") {
    // Text already buffered goes to the old target, not into the capture.
    std::fflush(stderr);
    // Keeps the original target reachable while descriptor 2 points at the file.
    saved_ = SULCORA_DUP(2);
#ifdef _WIN32
    const int file = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
#else
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
#endif
    if (saved_ < 0 || file < 0) throw std::runtime_error("cannot capture stderr");
    SULCORA_DUP2(file, 2);
    // Descriptor 2 now refers to the file itself, so this second handle is no longer needed.
    SULCORA_CLOSE(file);
}

// Restores standard error if text() was never called; otherwise this does nothing.
StderrCapture::~StderrCapture() { text(); }

std::string StderrCapture::text() {
    // After the first call the capture is over, so later calls return an empty string.
    if (saved_ < 0) return std::string();
    // Must come before the switch back, or buffered lines would reach the real standard error and
    // be missing from the file.
    std::fflush(stderr);
    SULCORA_DUP2(saved_, 2);
    SULCORA_CLOSE(saved_);
    saved_ = -1;
    const std::vector<unsigned char> bytes = readFileBytes(path_);
    return std::string(bytes.begin(), bytes.end());
}
