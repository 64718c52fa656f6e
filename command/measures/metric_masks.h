// The voxels a run's image-quality metrics are taken over: by default those the plug-in assesses;
// a mask file given for every input (--mask); or, per input, the brain mask a derivatives folder
// holds for the same subject, session, task and run (--masks-from).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/inputs/bids_name.h"

// A 3-D mask read from a NIfTI file: one byte per voxel in map order (x fastest), 1 inside.
struct MaskGrid {
    std::string path;
    std::int64_t dims[3] = {0, 0, 0};
    std::vector<std::uint8_t> inside;
    std::int64_t voxels = 0;  // inside
};

// Which mask a run's metrics were taken over, and what the user should know about the choice.
struct MaskUsed {
    enum class Source { assessed, file, derivatives };
    Source source = Source::assessed;
    std::string file;  // the mask file, for a file or a derivatives folder's mask
    std::string note;  // e.g. why a derivatives folder's mask was not taken
};

// Reads a NIfTI mask of any integer or real datatype: 3-D (further dimensions of size 1 allowed);
// every value that is not 0 is inside. False with `error` set (one line) otherwise.
bool readMaskFile(const std::string& path, MaskGrid& mask, std::string& error);

// Whether the mask has the grid of a VTC with these numbers of voxels.
bool maskFitsGrid(const MaskGrid& mask, std::int32_t nx, std::int32_t ny, std::int32_t nz);

// The ending of the brain masks looked for in a derivatives folder.
constexpr const char kBrainMaskEnding[] = "_desc-brain_mask.nii.gz";

// The brain mask in `derivatives` (its sub-*/[ses-*/]func/ folders) for the input `inputPath`: one
// with the same sub, ses, task and run entities whose grid is the input's. Where several fit, one
// whose other entities are the input's too, then one without a space entity (the input's own),
// then the first by name. Empty when there is none; `note` then says why, and otherwise names
// the masks passed over.
std::string findDerivativesMask(const std::string& derivatives, const std::string& inputPath, std::int32_t nx,
                                std::int32_t ny, std::int32_t nz, std::string& note);
