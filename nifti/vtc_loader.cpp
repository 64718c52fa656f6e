// Loading a 4-D NIfTI file as a VTC: checks, sizing, conversion to int16 and the reorder into voxel series.
#include <charconv>
#include <limits>
#include <memory>

#include "nifti/input_file.h"
#include "nifti/nifti_format.h"
#include "nifti/nifti_reader.h"
#include "nifti/series_load.h"
#include "nifti/vtc_volume.h"
#include "nifti/vtc_loader.h"
#include "common/no_throw_vector.h"
#include "platform/worker_set.h"

namespace {

// What the host holds (2 GiB of int16), checked from the header before any value is read.
constexpr std::uint64_t kMostValues = std::uint64_t(1) << 30;

// Lets a unique_ptr own the opened input, so every return after the opening closes it.
struct InputCloser {
    void operator()(NiftiInput* input) const { closeNiftiInput(input); }
};

std::string sourceNameOf(const std::string& path) {
    // Both separators count, whatever the platform: "runs\day/s1.nii" leaves "s1.nii". A path
    // without either is the name itself.
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string stem = niftiStem(name);
    // A compressed file of another name loses only its ".gz".
    if (stem == name && hasCompressedName(name)) return name.substr(0, name.size() - 3);
    return stem;
}

// Seconds per volume from pixdim[4] as stated (the library would make 0 and no number 1 s) and
// the header's time unit.
float repetitionTimeOf(const NiftiHeader& header) {
    const float value = header.timeStep;
    // The mask keeps the time unit's bits and drops the spatial unit stored in the same field. A
    // step of 2000 in milliseconds gives 2 s; zero, negative, infinite or NaN steps end as the
    // default after the division.
    switch (header.xyztUnits & 0x38) {
        case 16: return repetitionTimeOrDefault(value / 1000.0f);     // milliseconds
        case 24: return repetitionTimeOrDefault(value / 1000000.0f);  // microseconds
        default: return repetitionTimeOrDefault(value);               // seconds, or no unit given
    }
}

// Turns an index in file order, x fastest and time slowest, into coordinates counted from 0. With
// 4 x 3 x 2 voxels a volume has 24 values, so index 53 is voxel 5 of t 2, which is x 1, y 1, z 0.
// The dimensions must be at least 1, as they are divisors here.
std::string positionText(std::size_t fileIndex, const std::int64_t dim[8]) {
    const std::size_t nx = static_cast<std::size_t>(dim[1]);
    const std::size_t ny = static_cast<std::size_t>(dim[2]);
    const std::size_t voxels = nx * ny * static_cast<std::size_t>(dim[3]);
    const std::size_t voxel = fileIndex % voxels;
    return "(x " + std::to_string(voxel % nx) + ", y " + std::to_string(voxel / nx % ny) + ", z " +
           std::to_string(voxel / (nx * ny)) + ", t " + std::to_string(fileIndex / voxels) + ")";
}

std::string shortestText(double value) {
    char text[64];
    // A NIfTI-1 field is a float: shown as the float it is, not as its double expansion.
    const auto single = static_cast<float>(value);
    // A float field holding 0.1 arrives as the double 0.10000000149011612; it survives the trip
    // through float, so it prints as 0.1. A double that float cannot hold exactly, and NaN, which
    // equals nothing, are printed as doubles.
    const auto end = static_cast<double>(single) == value ? std::to_chars(text, text + sizeof text, single).ptr
                                                          : std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Runs on the header alone, before memory is taken for the values. On success `count` is the
// product of the four dimensions and at most kMostValues, which the size arithmetic in
// loadNiftiVtc relies on.
bool checkShape(const std::string& path, const NiftiHeader& header, std::uint64_t& count, std::string& error) {
    if (header.dim[0] < 4) {
        error = path + " is not 4-D (it has " + std::to_string(header.dim[0]) + " dimension" +
                (header.dim[0] == 1 ? "" : "s") + "); the plug-in needs x, y, z and time";
        return false;
    }
    // Extra dimensions of length 1 add no values, so 64 x 64 x 30 x 200 x 1 passes. The bound of 8
    // keeps the index inside `dim` whatever dim[0] says.
    for (int i = 5; i <= header.dim[0] && i < 8; ++i) {
        if (header.dim[i] > 1) {
            error = path + " has more than four dimensions (dimension " + std::to_string(i) + " is " +
                    std::to_string(header.dim[i]) + " long); the plug-in needs x, y, z and time";
            return false;
        }
    }
    if (!isConvertibleDatatype(header.datatype)) {
        error = path + ": datatype " + niftiDatatypeName(header.datatype) +
                " is not supported; the plug-in takes integer or real data";
        return false;
    }
    const std::string dims = std::to_string(header.dim[1]) + " x " + std::to_string(header.dim[2]) + " x " +
                             std::to_string(header.dim[3]) + " x " + std::to_string(header.dim[4]);
    count = 1;
    bool exact = true;
    for (int i = 1; i <= 4; ++i) {
        const auto n = static_cast<std::uint64_t>(header.dim[i]);  // each at least 1
        // Tested by division before multiplying, because a wrapped product could look small and
        // pass the limit.
        if (count > std::numeric_limits<std::uint64_t>::max() / n) {
            exact = false;
            break;
        }
        count *= n;
    }
    // The limit itself is allowed: 128 x 128 x 64 x 1024 is exactly 2^30 values and passes, one
    // more volume does not. After an overflow there is no true product, so the message leaves it
    // out.
    if (!exact || count > kMostValues) {
        error = path + " is too large: " + dims + (exact ? " = " + std::to_string(count) : std::string()) +
                " values, more than the host holds (" + std::to_string(kMostValues) + ")";
        return false;
    }
    return true;
}

// Reads `report.roundedValues` for its notice, so the count must be in the report before this is
// called.
void describeScaling(const std::string& path, const ValueScaling& scaling, VtcLoadReport& report) {
    report.scaled = scaling.scaled;
    report.scalingApplied = scaling.applied;
    report.slope = scaling.slope;
    report.intercept = scaling.intercept;
    // Without a scaling the report carries slope 1 and intercept 0, and the user gets no line
    // about it.
    if (!scaling.scaled) return;
    const std::string stated = path + ": scl_slope " + shortestText(scaling.slope) + " and scl_inter " +
                               shortestText(scaling.intercept);
    if (!scaling.applied) {
        report.notices.push_back(stated + " are not applied (--no-scaling); the plug-in gets the stored values");
    } else {
        const std::uint64_t n = report.roundedValues;
        report.notices.push_back(stated + " are applied; the plug-in gets the physical values" +
                                 (n > 0 ? ", rounded to whole numbers (" + std::to_string(n) + " value" +
                                              (n == 1 ? "" : "s") + " changed, each by at most 0.5)"
                                        : std::string()));
    }
}

// Builds one line from the stored value, its position and the fault's clause. `fileIndex` must
// count from the start of the whole file, not of a block, or the coordinates would be wrong.
std::string conversionError(const std::string& path, const NiftiHeader& header, std::size_t fileIndex,
                            const ConversionFault& fault, const ValueScaling& scaling) {
    const bool scaled = scaling.applied;
    return path + ": " + niftiDatatypeName(header.datatype) + " value " + fault.valueText + " at " +
           positionText(fileIndex, header.dim) + " " + fault.reason +
           (scaled ? " (scl_slope " + shortestText(scaling.slope) + ", scl_inter " + shortestText(scaling.intercept) + ")"
                   : std::string()) +
           "; the plug-in takes whole numbers in the int16 range" +
           (fault.fractional ? " (--round rounds every value to the nearest)"
                             : scaled ? " (--no-scaling runs the plug-in on the stored values)" : "");
}

}  // namespace

// Goes from the cheap checks to the costly work: name, header, shape, scaling, then values.
// Results gather in locals and move to the caller at the end, so a failure at any step leaves both
// `out` and `report` as they were.
bool loadNiftiVtc(const std::string& path, VtcVolume& out, std::string& error, void (*progress)(double fraction),
                  const VtcLoadOptions& options, VtcLoadReport* report) {
    if (!hasNiftiName(path)) {
        // A file that is not there says so first, as for every other name.
        InputFile probe;
        if (!openInputFile(path, probe, error)) return false;
        closeInputFile(probe);
        error = path + " is not named .nii, .nii.gz or .hdr/.img; the input must be a NIfTI file";
        return false;
    }
    NiftiInput* opened = nullptr;
    NiftiHeader header;
    if (!openNiftiInput(path, opened, header, error, options.inflaters)) return false;
    std::unique_ptr<NiftiInput, InputCloser> input(opened);
    std::uint64_t count = 0;
    if (!checkShape(path, header, count, error)) return false;
    ValueScaling scaling;
    std::string refusal;
    // Settled before the values are started, so a refused intercept costs no reading.
    if (!scalingOf(header.storedSlope, header.storedInter, options.scaling, scaling, refusal)) {
        error = path + ": " + refusal;
        return false;
    }
    const std::size_t valueSize = static_cast<std::size_t>(header.bytesPerValue);
    // With `count` at most 2^30, even 8 bytes a value come to 8 GiB, so the product cannot
    // overflow 64 bits.
    if (!startNiftiValues(input.get(), count * valueSize, error)) return false;

    const std::size_t voxels = static_cast<std::size_t>(header.dim[1] * header.dim[2] * header.dim[3]);
    const std::size_t volumes = static_cast<std::size_t>(header.dim[4]);

    VtcVolume loaded;
    VtcLoadReport found;
    const std::string noMemory = path + ": not enough memory for its " + std::to_string(count) + " values";
    // Not written here: each scattering worker is the first to touch the pages of its share.
    if (!resizeUnwrittenNoThrow(loaded.values, static_cast<std::size_t>(count))) {
        error = noMemory;
        return false;
    }
    // Holds pointers to the local header and scaling, which must stay alive and unchanged until
    // loadSeries returns.
    SeriesLoad load{input.get(), &header, &scaling, options.round, options.workers, options.mapping,
                    progress,   options.hooks, 0};
    SeriesLoadResult loadResult;
    if (!loadSeries(load, voxels, volumes, loaded.values.data(), loadResult)) {
        // Only a conversion fault carries a position and a value to describe. A memory fault gets
        // the same text as the failed allocation above, and other faults bring their own.
        if (loadResult.fault == SeriesLoadFault::conversion)
            error = conversionError(path, header, loadResult.faultIndex, loadResult.conversion, scaling);
        else
            error = loadResult.fault == SeriesLoadFault::memory ? noMemory : loadResult.error;
        return false;
    }
    found.roundedValues = loadResult.roundedValues;
    // The file can still be refused here, after every value is converted, so nothing may be handed
    // to the caller before this.
    if (!finishNiftiValues(input.get(), error)) return false;

    // The four dimensions are each at least 1 and their product is at most 2^30, so none is cut by
    // the narrowing to 32 bits.
    loaded.nx = static_cast<std::int32_t>(header.dim[1]);
    loaded.ny = static_cast<std::int32_t>(header.dim[2]);
    loaded.nz = static_cast<std::int32_t>(header.dim[3]);
    loaded.nt = static_cast<std::int32_t>(header.dim[4]);
    for (int i = 0; i < 3; ++i) {
        // The voxel sizes are pixdim[1] to pixdim[3], hence the shift by one.
        loaded.voxelSize[i] = header.pixdim[i + 1];
        loaded.quatern[i] = header.transforms.quatern[i];
        loaded.qoffset[i] = header.transforms.qoffset[i];
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) loaded.sform[i][j] = header.voxelToWorld[i][j];
    loaded.sformCode = header.transforms.sformCode;
    loaded.qformCode = header.transforms.qformCode;
    loaded.qfac = header.transforms.qfac;
    loaded.repetitionTime = repetitionTimeOf(header);
    loaded.fromFile = true;
    loaded.sourceName = sourceNameOf(path);
    if (!header.offsetNote.empty()) found.notices.push_back(header.offsetNote);
    // Comes after the rounded count is stored in `found`, which the notice quotes.
    describeScaling(path, scaling, found);
    out = std::move(loaded);
    if (report != nullptr) *report = std::move(found);
    return true;
}
