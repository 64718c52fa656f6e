// The per-volume outlier and spike counts read back from the CSV file the plug-in wrote beside the VTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VolumeCounts {
    std::vector<int> outliers;  // one per volume, volume 1 first
    std::vector<int> spikes;
};

// Reads the file: a header line, then "volume,outliers,spikes" for volumes 1 to `volumes` in
// order, each line ended by CR LF or LF. False with `error` set when the file cannot be read or
// does not hold exactly those lines.
bool readCountCsv(const std::string& path, std::int32_t volumes, VolumeCounts& counts, std::string& error);
