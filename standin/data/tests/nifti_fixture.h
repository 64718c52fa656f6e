// Test files in the NIfTI-1 layout, written byte by byte so that the tests do not trust the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NiftiFixture {
    std::int32_t sizeofHdr = 348;
    std::int16_t dim[8] = {4, 1, 1, 1, 1, 1, 1, 1};
    std::int16_t datatype = 4;
    std::int16_t bitpix = 16;
    float pixdim[8] = {1, 1, 1, 1, 1, 0, 0, 0};
    float voxOffset = 352;
    float sclSlope = 0;
    float sclInter = 0;
    unsigned char xyztUnits = 10;  // mm and seconds
    std::int16_t qformCode = 0;
    std::int16_t sformCode = 0;
    float quatern[3] = {0, 0, 0};
    float qoffset[3] = {0, 0, 0};
    float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    char magic[4] = {'n', '+', '1', '\0'};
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

    // The whole file: header, extension bytes up to voxOffset, values.
    std::vector<unsigned char> bytes() const;
};

// A fresh folder for one test program's files, removed when the program ends; ends in a slash.
std::string fixtureFolder();

void writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void writeGzipBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readFileBytes(const std::string& path);
std::vector<unsigned char> readGzipBytes(const std::string& path);
bool fixtureHasZlib();

// Little-endian field readers for checking written headers.
std::int16_t int16At(const std::vector<unsigned char>& bytes, std::size_t offset);
std::int32_t int32At(const std::vector<unsigned char>& bytes, std::size_t offset);
float floatAt(const std::vector<unsigned char>& bytes, std::size_t offset);
std::uint32_t bitsOf(float value);
