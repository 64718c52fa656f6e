// Reading a 4-D NIfTI file into a VTC: the checks, the conversion to int16 and what the load found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nifti/file_mapping.h"
#include "nifti/series_block.h"
#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"

// How a NIfTI file is read into a VTC.
struct VtcLoadOptions {
    // Real values are rounded to the nearest whole number (halves to the even one) instead of
    // being refused when they are not whole.
    bool round = false;
    // The header's scaling (scl_slope, scl_inter) is applied: the VTC holds the physical values.
    bool scaling = true;
    // The caller's workers (null: the caller alone): one reads and inflates the next block of
    // volumes while the others lay the last one into the voxels' series, as the volumes arrive.
    WorkerSet* workers = nullptr;
    // Told on the workers as each block of volumes is laid into the series (see SeriesHooks), so
    // that sums over the values can be made while they are still in cache.
    SeriesHooks hooks;
    // How a stored file is mapped (null: the system's calls; tests make them fail).
    const FileMapCalls* mapping = nullptr;
    // Threads that inflate a compressed file (0: as many as the machine has, for a large one; 1:
    // ISA-L alone, for a run that shares the machine with others).
    int inflaters = 0;
};

// What a load found that the caller reports (results, a line for the user).
struct VtcLoadReport {
    // The header sets a scaling (scl_slope finite, not 0, and not the identity), applied unless
    // the options say otherwise. `slope` and `intercept` are the scaling the header describes (1
    // and 0 when it describes none).
    bool scaled = false;
    bool scalingApplied = false;
    double slope = 1.0;
    double intercept = 0.0;
    std::uint64_t roundedValues = 0;  // values that rounding changed (--round, or of a scaling)
    // One line each for the user, about what was read otherwise than the header alone says:
    // a data offset before the end of the header, the scaling and what it did.
    std::vector<std::string> notices;
};

// Reads a 4-D NIfTI file: NIfTI-1 or NIfTI-2, single (.nii, .nii.gz) or a pair (.hdr/.img, either
// perhaps .gz; give either name), endings in any case, each file opened once and only when it is
// a regular file (a named pipe is refused at once). The values a VTC gets are the physical ones
// (see value_scaling.h: a scaled file's are rounded to whole numbers when its datatype is an
// integer one), or the stored ones with VtcLoadOptions::scaling off. int16 data as they are; other
// integer and real datatypes only when every value is a whole number in the int16 range (see
// VtcLoadOptions::round). A scaling whose intercept is not finite is refused.
// Where a header leaves room, the reader decides:
// - A single file's values start after its header: a vox_offset below 352 (NIfTI-2: 544), negative
//   or no finite number is read as that minimum and the report says so; in a pair, as 0.
// - The repetition time is pixdim[4] in the header's time unit when that is a finite time above 0,
//   else 2 s (repetitionTimeOrDefault).
// - The file is sized against its header before anything is allocated: a stored file must hold the
//   values, a compressed one must be large enough that a deflate stream could (1032 bytes per
//   compressed byte at the most); compressed data are checked against their checksum.
// False with `error` set (one line) otherwise; `out` is then unchanged. `progress` (may be null) is
// called with a fraction in [0, 1] as the values are read; `report` (may be null) receives what the
// caller should know.
// The Win32 build reads no NIfTI: there this refuses every file, and the tests hand the test host
// the plain form instead (loadPlainVtc).
bool loadNiftiVtc(const std::string& path, VtcVolume& out, std::string& error,
                  void (*progress)(double fraction) = nullptr, const VtcLoadOptions& options = VtcLoadOptions(),
                  VtcLoadReport* report = nullptr);
