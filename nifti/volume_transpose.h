// Reordering volume-major values (as a NIfTI file stores them) into voxel-major series (as a VTC holds them).
#pragma once

#include <cstddef>
#include <cstdint>

// `block` holds `volumes` whole volumes of `voxels` values each, x fastest, starting at volume
// `firstVolume`. Each value goes to series[voxel * volumeCount + firstVolume + volume].
void scatterVolumesToSeries(const std::int16_t* block, std::size_t voxels, std::size_t volumes,
                            std::size_t firstVolume, std::size_t volumeCount, std::int16_t* series);
