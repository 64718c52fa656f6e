// A NIfTI-1 or NIfTI-2 header read by the field's library, with the checks and the data offset rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nifti/nifti_format.h"

constexpr std::size_t kNifti1HeaderSize = 348;
constexpr std::size_t kNifti2HeaderSize = 540;

// What the reader needs from a header, in host byte order.
struct NiftiHeader {
    int version = 1;    // 1 or 2
    bool pair = false;  // the header of a .hdr/.img pair (its values are in the .img)
    std::size_t headerSize = kNifti1HeaderSize;
    std::int64_t dim[8] = {0, 1, 1, 1, 1, 1, 1, 1};  // dim[0] = number of dimensions
    std::int32_t datatype = 0;
    std::int32_t bytesPerValue = 0;  // 0 for datatypes without whole bytes
    int swapSize = 0;                // > 0: the values' bytes are swapped in units of this many
    float pixdim[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // as the library gives them (0 and no number become 1)
    float timeStep = 0.0f;  // pixdim[4] as the header states it
    std::int32_t xyztUnits = 0;
    NiftiTransforms transforms;  // srow only with an sform
    float voxelToWorld[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // sform, else qform
    double sclSlope = 0.0;  // as the library reads them: 0 where the header holds no finite number
    double sclInter = 0.0;
    double storedSlope = 0.0;  // scl_slope and scl_inter as the file stores them (NaN kept)
    double storedInter = 0.0;
    // Where the values start in the data file. The format puts them after the header (and the four
    // extension bytes) of a single file: an offset that is no number at or above that minimum is
    // read as the minimum, and `offsetNote` says so. In a pair the minimum is 0.
    std::uint64_t dataOffset = 0;
    std::string offsetNote;
};

// Which header the first four bytes begin: 1, 2, or 0 for neither.
int niftiHeaderVersion(const unsigned char* bytes, std::size_t size);

// Reads a whole header (`size` bytes of it at hand). `path` names the file in messages; `pairName`
// says whether its name is that of a pair's header. False with `error` set for a file that is not
// NIfTI, a header that does not fit its name, and dimensions or a datatype the format does not allow.
bool parseNiftiHeader(const unsigned char* bytes, std::size_t size, const std::string& path, bool pairName,
                      NiftiHeader& header, std::string& error);

// Swaps `count` values in place when the header says their bytes are in the other order.
void swapNiftiValues(const NiftiHeader& header, void* values, std::size_t count);
