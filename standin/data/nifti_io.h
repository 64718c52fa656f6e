// The NIfTI-1 file layer: one implementation per platform (the field's library natively, a plain one on Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the loader needs from a file's header, already in host byte order.
struct NiftiInputHeader {
    std::int32_t dim[8] = {0, 1, 1, 1, 1, 1, 1, 1};  // dim[0] = number of dimensions
    std::int32_t datatype = 0;                       // NIfTI datatype code
    std::int32_t bytesPerValue = 0;                  // 0 for datatypes without whole bytes
    float pixdim[8] = {1, 1, 1, 1, 1, 1, 1, 1};      // pixdim[0] is qfac's sign
    std::int32_t xyztUnits = 0;
    std::int32_t qformCode = 0;
    std::int32_t sformCode = 0;
    float quatern[3] = {0, 0, 0};
    float qoffset[3] = {0, 0, 0};
    float qfac = 1.0f;
    float srow[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    float voxelToWorld[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // sform, else qform
};

// An open data stream positioned at the first value.
struct NiftiInput;

// Opens `path`, reads and checks its header. On failure `input` stays null and `error` says why.
bool openNiftiInput(const std::string& path, NiftiInput*& input, NiftiInputHeader& header, std::string& error);

// Reads the next `count` values of `bytesPerValue` bytes each into `buffer`, swapped to host order.
bool readNiftiValues(NiftiInput* input, void* buffer, std::size_t count, std::string& error);

void closeNiftiInput(NiftiInput* input);

// Geometry of a written volume; the fields go to the header as they are.
struct NiftiOutputHeader {
    std::int32_t nx = 0, ny = 0, nz = 0;
    float voxelSize[3] = {1, 1, 1};
    std::int32_t qformCode = 0;
    std::int32_t sformCode = 0;
    float quatern[3] = {0, 0, 0};
    float qoffset[3] = {0, 0, 0};
    float qfac = 1.0f;
    float srow[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// Writes a float32 3-D volume, x fastest; compressed when the path ends in .gz.
bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error);
