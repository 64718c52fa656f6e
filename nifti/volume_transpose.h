// Reordering volume-major values (as a NIfTI file stores them) into voxel-major series (as a VTC holds them).
#pragma once

#include <cstddef>
#include <cstdint>

// Voxels a share of the reordering should hold whole: a tile's output lines stay in cache while
// every volume of a block is laid in.
constexpr std::size_t kScatterTileVoxels = 256;

// `block` holds `volumes` whole volumes of `voxels` values each, x fastest, starting at volume
// `firstVolume`. Each value of the voxels begin .. end - 1 goes to
// series[voxel * volumeCount + firstVolume + volume]; the other voxels are not touched, so that
// workers can share a block by voxels.
void scatterVolumesToSeries(const std::int16_t* block, std::size_t voxels, std::size_t begin, std::size_t end,
                            std::size_t volumes, std::size_t firstVolume, std::size_t volumeCount,
                            std::int16_t* series);
