// The host's own temporal mean and standard deviation of every voxel (for pictures, summaries and map files).
#pragma once

#include <vector>

#include "standin/data/vtc_volume.h"

struct TemporalImages {
    std::vector<float> mean;  // per voxel in map order (x fastest)
    std::vector<float> sd;    // sample standard deviation (divisor volumes - 1); empty unless asked for
};

// Computed in double precision from the int16 values and stored as float. A series of one volume
// has an undefined (NaN) standard deviation; a VTC without volumes an undefined mean. False when
// the memory for the images cannot be had.
bool computeTemporalImages(const VtcVolume& volume, bool withSd, TemporalImages& images);
