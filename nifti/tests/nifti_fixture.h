// Test files in the NIfTI-1 and NIfTI-2 layouts, written byte by byte so that the tests do not trust the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NiftiFixture {
    int version = 1;  // 2: the NIfTI-2 layout (540-byte header, 64-bit dimensions and offset)
    bool pair = false;  // the header of a .hdr/.img pair: bytes() is the header, imageBytes() the values
    std::int32_t sizeofHdr = 0;  // 0: 348 or 540 as the version says
    std::int64_t dim[8] = {4, 1, 1, 1, 1, 1, 1, 1};
    std::int16_t datatype = 4;
    std::int16_t bitpix = 16;
    double pixdim[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    double voxOffset = -1;  // -1: the format's minimum (352 or 544 for one file, 0 for a pair)
    double sclSlope = 0;
    double sclInter = 0;
    unsigned char xyztUnits = 10;  // mm and seconds
    std::int16_t qformCode = 0;
    std::int16_t sformCode = 0;
    double quatern[3] = {0, 0, 0};
    double qoffset[3] = {0, 0, 0};
    double srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const char* magic = nullptr;  // null: the version's own ("n+1", "ni1", "n+2", "ni2")
    bool bigEndian = false;
    // Values in host order, each `valueSize` bytes; swapped on writing when bigEndian.
    std::vector<unsigned char> values;
    std::size_t valueSize = 2;
    std::size_t truncateBy = 0;  // drop this many bytes from the end of the file

    template <typename T>
    void setValues(const std::vector<T>& v) {
        valueSize = sizeof(T);
        values.resize(v.size() * sizeof(T));
        for (std::size_t i = 0; i < v.size(); ++i) {
            const T value = v[i];
            const auto* p = reinterpret_cast<const unsigned char*>(&value);
            for (std::size_t b = 0; b < sizeof(T); ++b) values[i * sizeof(T) + b] = p[b];
        }
    }

    // A single file: header, extension bytes, values from where the format puts them (the offset
    // when it is a number at or after the header's end and below 16e6, else right after the header).
    // A pair: the header alone.
    std::vector<unsigned char> bytes() const;
    // A pair's data file: zeros up to the offset, then the values.
    std::vector<unsigned char> imageBytes() const;
};

// A fresh folder for one test program's files, removed when the program ends; ends in a slash.
std::string fixtureFolder();

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFileBytes(const std::string& path);
// gzip-compressed with zlib at `level` (0: stored), in `members` members of about equal length
// written one after another.
std::vector<unsigned char> gzipped(const std::vector<unsigned char>& bytes, std::size_t members = 1, int level = 6);
void writeGzipBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// Raw deflate data of zlib at `level`, ending with a sync flush (an empty stored block), not final.
std::vector<unsigned char> syncFlushedDeflate(const std::vector<unsigned char>& bytes, int level);
// A gzip member of stored blocks only, written by hand.
std::vector<unsigned char> storedGzip(const std::vector<unsigned char>& bytes);
// Where each block of raw deflate data starts, as zlib inflates it: its first bit, and the bytes
// inflated before it.
struct BlockBoundary {
    std::uint64_t bit;
    std::size_t before;
};
std::vector<BlockBoundary> blockBoundaries(const std::vector<unsigned char>& raw);
std::vector<unsigned char> readGzipBytes(const std::string& path);

// Little-endian field readers for checking written headers.
std::int16_t int16At(const std::vector<unsigned char>& bytes, std::size_t offset);
std::int32_t int32At(const std::vector<unsigned char>& bytes, std::size_t offset);
float floatAt(const std::vector<unsigned char>& bytes, std::size_t offset);
std::uint32_t bitsOf(float value);

// Captures what the process writes to its standard error while alive (a library's own lines).
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string text();  // what was written so far; stops the capture

private:
    int saved_ = -1;
    std::string path_;
};
