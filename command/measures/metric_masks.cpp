// The voxels a run's image-quality metrics are taken over.
#include "command/measures/metric_masks.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "command/inputs/dataset_inputs.h"
#include "command/inputs/user_paths.h"
#include "common/name_endings.h"
#include "common/no_throw_vector.h"
#include "nifti/int16_conversion.h"
#include "nifti/nifti_format.h"
#include "nifti/nifti_reader.h"

namespace {

// Mask values are read and tested this many at a time, so the raw buffer stays small: 65536 values
// of 8 bytes take 512 KiB, whatever the size of the mask.
constexpr std::size_t kChunkValues = std::size_t(1) << 16;

// Whether a value of the datatype (host byte order) is not 0; -0.0 is 0 and NaN is not.
bool nonZero(std::int32_t datatype, const unsigned char* value, std::int32_t bytes) {
    // Reals are compared as numbers, because -0.0 has its sign bit set and the byte test below
    // would count it as inside.
    if (datatype == nifti_dt::kFloat32) {
        float f;
        std::memcpy(&f, value, sizeof f);
        return f != 0.0f;
    }
    if (datatype == nifti_dt::kFloat64) {
        double d;
        std::memcpy(&d, value, sizeof d);
        return d != 0.0;
    }
    // For the other datatypes one set byte makes the value non-zero, whatever its width, sign or
    // byte order.
    for (std::int32_t i = 0; i < bytes; ++i)
        if (value[i] != 0) return true;
    return false;
}

// Owns an open input and closes it when the scope ends, so each early return in readMaskFile and
// fitsInputGrid releases the file.
struct HeaderOnly {
    NiftiInput* input = nullptr;
    ~HeaderOnly() {
        if (input != nullptr) closeNiftiInput(input);
    }
};

// Takes the three grid sizes from the header. Dimensions 4 to 7 count only up to dim[0] and must
// be 1: a 4-D file of one volume passes, one of 200 volumes is refused. Sizes beyond dim[0] are
// read as 1, so a two-dimensional 64 x 64 image has the grid 64 x 64 x 1.
bool gridOf(const NiftiHeader& h, const std::string& path, std::int64_t dims[3], std::string& error) {
    for (int d = 4; d <= 7; ++d) {
        if (d <= h.dim[0] && h.dim[d] != 1) {
            error = "the mask " + path + " is not 3-D (" + std::to_string(h.dim[0]) + " dimensions, the " +
                    std::to_string(d) + "th of " + std::to_string(h.dim[d]) + ")";
            return false;
        }
    }
    for (int d = 0; d < 3; ++d) dims[d] = d + 1 <= h.dim[0] ? h.dim[d + 1] : 1;
    return true;
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened simply yields no candidates; the search then ends in a note
    // rather than an error.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives names in no set order; sorting them makes the choice among equally ranked
    // masks repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// The folders of `derivatives` that can hold the subject's and session's functional masks.
std::vector<std::string> funcFolders(const std::string& derivatives, const BidsName& input) {
    const std::string subject = derivatives + "/sub-" + input.value("sub");
    const std::string session = input.value("ses");
    return {session.empty() ? subject + "/func" : subject + "/ses-" + session + "/func"};
}

// An entity absent from both names matches, while one present in only one of them does not: an
// input without run- rejects a mask with run-1.
bool sameEntities(const BidsName& a, const BidsName& b, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (a.value(key) != b.value(key)) return false;
    return true;
}

// Whether every entity of the input other than the four that must match is in the candidate too.
bool sharesOtherEntities(const BidsName& input, const BidsName& candidate) {
    // Only the input's entities are gone through, so extra ones in the candidate, such as space or
    // desc, do not count against it.
    for (const auto& entity : input.entities) {
        if (entity.first == "sub" || entity.first == "ses" || entity.first == "task" || entity.first == "run") continue;
        if (candidate.value(entity.first) != entity.second) return false;
    }
    return true;
}

// Reads the header alone, so candidates are compared without loading their values. A file that
// cannot be opened or is not 3-D does not fit.
bool fitsInputGrid(const std::string& path, std::int32_t nx, std::int32_t ny, std::int32_t nz) {
    HeaderOnly file;
    NiftiHeader header;
    std::string error;
    MaskGrid grid;
    if (!openNiftiInput(path, file.input, header, error) || !gridOf(header, path, grid.dims, error)) return false;
    return maskFitsGrid(grid, nx, ny, nz);
}

}  // namespace

bool readMaskFile(const std::string& path, MaskGrid& mask, std::string& error) {
    mask = MaskGrid();
    mask.path = path;
    HeaderOnly file;
    NiftiHeader header;
    if (!openNiftiInput(path, file.input, header, error) || !gridOf(header, path, mask.dims, error)) return false;
    const std::int32_t bytes = header.bytesPerValue;
    if (!isConvertibleDatatype(header.datatype) || bytes <= 0) {
        error = "the mask " + path + " holds " + niftiDatatypeName(header.datatype) +
                " values; a mask is of an integer or real datatype";
        return false;
    }
    const std::uint64_t count = std::uint64_t(mask.dims[0]) * std::uint64_t(mask.dims[1]) * std::uint64_t(mask.dims[2]);
    std::vector<unsigned char> chunk;
    if (!resizeNoThrow(mask.inside, std::size_t(count)) || !resizeNoThrow(chunk, kChunkValues * std::size_t(bytes))) {
        error = "there is not enough memory for the mask " + path;
        return false;
    }
    if (!startNiftiValues(file.input, count * std::uint64_t(bytes), error)) return false;
    for (std::uint64_t done = 0; done < count;) {
        const std::size_t take = std::size_t(std::min<std::uint64_t>(kChunkValues, count - done));
        if (!readNiftiValues(file.input, chunk.data(), take, error)) return false;
        for (std::size_t i = 0; i < take; ++i) {
            const bool in = nonZero(header.datatype, chunk.data() + i * std::size_t(bytes), bytes);
            mask.inside[std::size_t(done + i)] = in ? 1 : 0;
            mask.voxels += in ? 1 : 0;
        }
        done += take;
    }
    // The mask is already filled here, but it may be used only if finishing the read succeeds too.
    return finishNiftiValues(file.input, error);
}

bool maskFitsGrid(const MaskGrid& mask, std::int32_t nx, std::int32_t ny, std::int32_t nz) {
    return mask.dims[0] == nx && mask.dims[1] == ny && mask.dims[2] == nz;
}

std::string findDerivativesMask(const std::string& derivatives, const std::string& inputPath, std::int32_t nx,
                                std::int32_t ny, std::int32_t nz, std::string& note) {
    note.clear();
    const BidsName input = parseBidsName(fileNameOf(inputPath));
    if (input.value("sub").empty()) {
        note = "the default mask: " + fileNameOf(inputPath) + " names no subject (sub-) to find its brain mask by";
        return {};
    }
    std::vector<std::string> fitting, offGrid;
    for (const std::string& folder : funcFolders(derivatives, input)) {
        for (const std::string& name : folderNames(folder)) {
            if (!endsWith(name, kBrainMaskEnding)) continue;
            const BidsName candidate = parseBidsName(name);
            if (!sameEntities(input, candidate, {"sub", "ses", "task", "run"})) continue;
            (fitsInputGrid(folder + "/" + name, nx, ny, nz) ? fitting : offGrid).push_back(folder + "/" + name);
        }
    }
    if (fitting.empty()) {
        note = "the default mask: " + shownPath(derivatives) + " holds no *" + kBrainMaskEnding + " for " +
               fileNameOf(inputPath) + " on its grid" +
               (offGrid.empty() ? std::string() : " (" + fileNameOf(offGrid[0]) + " is on another grid)");
        return {};
    }
    // Lower is better. Lacking one of the input's other entities costs 2 and naming a space costs
    // 1, so the first outweighs the second: for an input with acq-fast, a mask with acq-fast and a
    // space ranks 1, ahead of one with neither, which ranks 2.
    auto rank = [&input](const std::string& path) {
        const BidsName candidate = parseBidsName(fileNameOf(path));
        return (sharesOtherEntities(input, candidate) ? 0 : 2) + (candidate.value("space").empty() ? 0 : 1);
    };
    // The sort is stable, so masks of equal rank keep the name order folderNames gave them.
    std::stable_sort(fitting.begin(), fitting.end(),
                     [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    if (fitting.size() > 1)
        note = "of " + std::to_string(fitting.size()) + " brain masks for " + fileNameOf(inputPath) + ", " +
               fileNameOf(fitting[0]) + " is taken";
    return fitting[0];
}
