// Loading a 4-D NIfTI-1 file as a VTC: checks, conversion to int16 and the reorder into voxel series.
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "standin/data/nifti_format.h"
#include "standin/data/nifti_io.h"
#include "standin/data/value_conversion.h"
#include "standin/data/volume_transpose.h"
#include "standin/data/vtc_volume.h"

namespace {

// Raw bytes read per step: whole volumes, enough of them that each voxel's run of output values
// is long, few enough that the block stays a small fraction of the volume.
constexpr std::size_t kBlockBytes = std::size_t(32) << 20;

// Deleter for the unique_ptr in loadNiftiVtc, so that each return after a successful open closes
// the input.
struct InputCloser {
    void operator()(NiftiInput* input) const { closeNiftiInput(input); }
};

bool endsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[text.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

std::string sourceNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (endsWithNoCase(name, ".nii.gz")) {
        name.resize(name.size() - 7);
    } else if (endsWithNoCase(name, ".nii")) {
        name.resize(name.size() - 4);
    }
    return name;
}

// Seconds per volume from pixdim[4] and the header's time unit; the default when the file has none.
float repetitionTimeOf(const NiftiInputHeader& header, float fallback) {
    const float value = header.pixdim[4];
    if (!(value > 0.0f && value < std::numeric_limits<float>::infinity())) return fallback;
    switch (header.xyztUnits & 0x38) {
        case 16: return value / 1000.0f;     // milliseconds
        case 24: return value / 1000000.0f;  // microseconds
        default: return value;               // seconds, or no unit given
    }
}

std::string positionText(std::size_t fileIndex, const std::int32_t dim[8]) {
    const std::size_t nx = static_cast<std::size_t>(dim[1]);
    const std::size_t ny = static_cast<std::size_t>(dim[2]);
    const std::size_t voxels = nx * ny * static_cast<std::size_t>(dim[3]);
    const std::size_t voxel = fileIndex % voxels;
    return "(x " + std::to_string(voxel % nx) + ", y " + std::to_string(voxel / nx % ny) + ", z " +
           std::to_string(voxel / (nx * ny)) + ", t " + std::to_string(fileIndex / voxels) + ")";
}

bool checkShape(const std::string& path, const NiftiInputHeader& header, std::string& error) {
    if (header.dim[0] < 4) {
        error = path + " is not 4-D (it has " + std::to_string(header.dim[0]) + " dimension" +
                (header.dim[0] == 1 ? "" : "s") + "); a VTC needs x, y, z and time";
        return false;
    }
    for (int i = 5; i <= header.dim[0] && i < 8; ++i) {
        if (header.dim[i] > 1) {
            error = path + " has more than four dimensions (dimension " + std::to_string(i) + " is " +
                    std::to_string(header.dim[i]) + " long); a VTC needs x, y, z and time";
            return false;
        }
    }
    if (!isConvertibleDatatype(header.datatype)) {
        error = path + ": datatype " + niftiDatatypeName(header.datatype) +
                " is not supported; a VTC is read from integer or real data";
        return false;
    }
    std::uint64_t count = 1;
    for (int i = 1; i <= 4; ++i) count *= static_cast<std::uint64_t>(header.dim[i]);  // each below 2^15
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        error = path + " is too large: " + std::to_string(header.dim[1]) + " x " + std::to_string(header.dim[2]) +
                " x " + std::to_string(header.dim[3]) + " x " + std::to_string(header.dim[4]) + " = " +
                std::to_string(count) + " values, more than a VTC can count (2147483647)";
        return false;
    }
    return true;
}

}  // namespace

bool loadNiftiVtc(const std::string& path, VtcVolume& out, std::string& error, void (*progress)(double fraction)) {
    // Checked here so that a missing file gets its own message on every platform (the library
    // would otherwise try other names).
    errno = 0;
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        error = niftiOpenError(path, errno);
        return false;
    }
    // The library finds files by their ending; both layers take only these, so they agree.
    if (!endsWithNoCase(path, ".nii") && !endsWithNoCase(path, ".nii.gz")) {
        error = path + " is not named .nii or .nii.gz; a VTC is read from a NIfTI-1 file";
        return false;
    }
    NiftiInput* opened = nullptr;
    NiftiInputHeader header;
    if (!openNiftiInput(path, opened, header, error)) return false;
    std::unique_ptr<NiftiInput, InputCloser> input(opened);
    if (!checkShape(path, header, error)) return false;

    // scl_slope and scl_inter are ignored on purpose: a VTC holds the raw int16 values, and the
    // analysis is invariant to a linear rescaling, so the stored numbers are taken as they are.
    const std::size_t voxels = static_cast<std::size_t>(header.dim[1]) * static_cast<std::size_t>(header.dim[2]) *
                               static_cast<std::size_t>(header.dim[3]);
    const std::size_t volumes = static_cast<std::size_t>(header.dim[4]);
    const std::size_t valueSize = static_cast<std::size_t>(header.bytesPerValue);
    if (voxels == 0 || valueSize == 0) {
        error = niftiInvalidHeaderError(path);
        return false;
    }
    std::size_t blockVolumes = kBlockBytes / (voxels * valueSize);
    if (blockVolumes < 1) blockVolumes = 1;
    if (blockVolumes > volumes) blockVolumes = volumes;

    VtcVolume loaded;
    try {
        loaded.values.resize(voxels * volumes);
        std::vector<std::int16_t> block(blockVolumes * voxels);
        std::vector<unsigned char> raw;
        if (header.datatype != nifti_dt::kInt16) raw.resize(blockVolumes * voxels * valueSize);
        if (progress) progress(0.0);
        for (std::size_t first = 0; first < volumes; first += blockVolumes) {
            const std::size_t count = (volumes - first < blockVolumes ? volumes - first : blockVolumes) * voxels;
            void* target = raw.empty() ? static_cast<void*>(block.data()) : static_cast<void*>(raw.data());
            if (!readNiftiValues(input.get(), target, count, error)) return false;
            ConversionFault fault;
            if (!raw.empty() && !convertValuesToInt16(header.datatype, raw.data(), count, block.data(), fault)) {
                error = path + ": " + niftiDatatypeName(header.datatype) + " value " + fault.valueText + " at " +
                        positionText(first * voxels + fault.index, header.dim) + " " + fault.reason +
                        "; a VTC holds whole numbers in the int16 range";
                return false;
            }
            scatterVolumesToSeries(block.data(), voxels, count / voxels, first, volumes, loaded.values.data());
            if (progress) progress(static_cast<double>(first + count / voxels) / static_cast<double>(volumes));
        }
    } catch (const std::bad_alloc&) {
        error = path + ": not enough memory for its " + std::to_string(voxels * volumes) + " values";
        return false;
    } catch (const std::length_error&) {  // beyond what a 32-bit process can address at all
        error = path + ": not enough memory for its " + std::to_string(voxels * volumes) + " values";
        return false;
    }

    loaded.nx = header.dim[1];
    loaded.ny = header.dim[2];
    loaded.nz = header.dim[3];
    loaded.nt = header.dim[4];
    for (int i = 0; i < 3; ++i) {
        loaded.voxelSize[i] = header.pixdim[i + 1];
        loaded.quatern[i] = header.quatern[i];
        loaded.qoffset[i] = header.qoffset[i];
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) loaded.sform[i][j] = header.voxelToWorld[i][j];
    }
    loaded.sformCode = header.sformCode;
    loaded.qformCode = header.qformCode;
    loaded.qfac = header.qfac;
    loaded.repetitionTime = repetitionTimeOf(header, loaded.repetitionTime);
    loaded.fromFile = true;
    loaded.sourceName = sourceNameOf(path);
    out = std::move(loaded);
    return true;
}
