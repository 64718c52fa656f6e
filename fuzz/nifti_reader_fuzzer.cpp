// Fuzzing the NIfTI reader: any bytes as a .nii, a .nii.gz or a .hdr/.img pair, with and without rounding.
// The first byte chooses the layout; the rest is the file (for a pair, split after the header).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nifti/data_stream.h"
#include "nifti/vtc_volume.h"
#include "nifti/vtc_loader.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "nifti_reader_fuzzer: %s\n", what);
        std::abort();
    }
}

// One folder per fuzzing process, in memory where the system has it.
const std::string& folder() {
    static const std::string path = [] {
        const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/nifti_fuzz_XXXXXX";
        check(mkdtemp(pattern.data()) != nullptr, "no folder for the files");
        static std::string made;
        made = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return pattern + "/";
    }();
    return path;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "cannot write a file");
    check(size == 0 || std::fwrite(data, 1, size, f) == size, "cannot write a file");
    std::fclose(f);
}

std::uint32_t littleEndian(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = n; i-- > 0;) v = v << 8 | p[i];
    return v;
}

double lastProgress = -1.0;
void watchProgress(double fraction) {
    check(fraction >= 0.0 && fraction <= 1.0 && fraction >= lastProgress, "progress out of order");
    lastProgress = fraction;
}

// For a stored single NIfTI-1 file of little-endian int16 values, the values as read straight from
// the bytes: each voxel's series in the VTC order, from the offset the format allows.
void checkStoredInt16(const std::uint8_t* file, std::size_t size, const VtcVolume& v) {
    if (size < 348 || littleEndian(file, 4) != 348 || littleEndian(file + 70, 2) != 4) return;
    float stated;
    const std::uint32_t bits = littleEndian(file + 108, 4);
    std::memcpy(&stated, &bits, 4);
    const std::size_t offset = stated >= 352.0f && stated < 1e9f ? static_cast<std::size_t>(stated) : 352;
    const std::size_t voxels = static_cast<std::size_t>(v.nx) * v.ny * v.nz;
    for (std::size_t t = 0; t < static_cast<std::size_t>(v.nt); ++t) {
        for (std::size_t voxel = 0; voxel < voxels; ++voxel) {
            const std::size_t at = offset + 2 * (t * voxels + voxel);
            check(at + 2 <= size, "values read from beyond the file");
            const auto expected = static_cast<std::int16_t>(littleEndian(file + at, 2));
            check(v.values[voxel * v.nt + t] == expected, "a value differs from the file's bytes");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int layout = data[0] % 3;  // 0 .nii, 1 .nii.gz, 2 a pair
    VtcLoadOptions options;
    options.round = (data[0] & 4) != 0;
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;
    std::string path;
    std::size_t stored = fileSize;  // the bytes of the file that holds the values
    if (layout == 2) {
        const std::size_t header = fileSize >= 4 && littleEndian(file, 4) == 540 ? 540 : 348;
        const std::size_t split = fileSize < header ? fileSize : header;
        writeFile(folder() + "pair.hdr", file, split);
        writeFile(folder() + "pair.img", file + split, fileSize - split);
        path = folder() + "pair.hdr";
        stored = fileSize - split;
    } else {
        path = folder() + (layout == 0 ? "single.nii" : "single.nii.gz");
        writeFile(path, file, fileSize);
    }

    VtcVolume v;
    v.nx = -5;
    VtcLoadReport report;
    std::string error;
    lastProgress = -1.0;
    const bool loaded = loadNiftiVtc(path, v, error, watchProgress, options, &report);
    if (!loaded) {
        check(!error.empty() && error.find('\n') == std::string::npos, "a refusal is not one line");
        check(v.nx == -5 && v.values.empty(), "a refused file changed the volume");
        return 0;
    }
    check(v.nx >= 1 && v.ny >= 1 && v.nz >= 1 && v.nt >= 1, "a loaded volume without extent");
    const std::uint64_t count = static_cast<std::uint64_t>(v.nx) * v.ny * v.nz * v.nt;
    check(count == v.values.size(), "the values do not fill the grid");
    check(lastProgress == 1.0, "progress did not end at 1");
    // The refusal rule: no more values than the file can hold, stored or at the most a deflate
    // stream of its size inflates to (each value takes a byte at least). Only a .gz name inflates.
    check(count <= stored * (layout == 1 ? kMostInflatedPerByte : 1), "more values than the file holds");
    // A scaled file's physical values are rounded whatever the options say; no other file's are.
    check(options.round || report.scalingApplied || report.roundedValues == 0, "values rounded without rounding");
    for (const std::string& line : report.notices) check(line.find('\n') == std::string::npos, "a notice of two lines");
    // The stored int16 values reach the VTC as they are unless a scaling turned them into physical ones.
    if (layout == 0 && !report.scalingApplied) checkStoredInt16(file, fileSize, v);
    return 0;
}
