// One phantom scan for `qualmira phantom-qa`: the file read, its first volumes dropped, its central
// slice measured, and the record of it (phantom_qa.json) written and read back.
#pragma once

#include <cstdint>
#include <string>

#include "nifti/vtc_volume.h"
#include "series/phantom_measures.h"

struct PhantomScan {
    std::string path;      // absolute
    std::string name;      // the file's name without its NIfTI ending: the scan's folder
    std::string acquired;  // AcquisitionDateTime, else AcquisitionTime, of the sidecar; empty: none
    std::string repetitionTimeSource;  // "sidecar" or "header"
    double repetitionTime = 0.0;
    std::int32_t droppedVolumes = 0;
    std::int32_t slice = 0;  // the NIfTI k index measured: nz / 2
    std::int64_t added = 0;  // order in which the scans were added to the folder, for the history
    VtcVolume geometry;      // the file's, without values, for the images
    PhantomMeasures measures;
};

// Reads `path`, drops its first `dropVolumes` volumes and measures its central slice with an ROI
// `roi` wide. The sidecar beside it (same name, .json) gives the acquisition time and, when it has
// one, the repetition time. False with `error` set (one line) when the file cannot be read or measured.
bool measurePhantomScan(const std::string& path, std::int32_t dropVolumes, int roi, PhantomScan& scan,
                        std::string& error);

// phantom_qa.json: every figure, series and image file of the scan.
std::string phantomScanJson(const PhantomScan& scan, const std::string& page, const char* const images[4]);

// The figures the history keeps of a scan, read back from its phantom_qa.json.
struct PhantomHistoryRow {
    std::string name, folder, acquired, page;
    std::int64_t added = 0;
    std::int32_t volumes = 0;
    double signal = 0, sfnr = 0, snr = 0, fluctuation = 0, drift = 0, rdc = 0;
};
bool readPhantomHistoryRow(const std::string& json, PhantomHistoryRow& row, std::string& error);
