// Reordering volume-major values (as a NIfTI file stores them) into voxel-major series (as a VTC holds them).
#include "standin/data/volume_transpose.h"

namespace {
// Voxels per tile: the tile's output lines stay in cache while every volume of the block is laid
// in, and each volume contributes one contiguous run of reads.
constexpr std::size_t kTileVoxels = 256;
}  // namespace

void scatterVolumesToSeries(const std::int16_t* block, std::size_t voxels, std::size_t volumes,
                            std::size_t firstVolume, std::size_t volumeCount, std::int16_t* series) {
    for (std::size_t tileStart = 0; tileStart < voxels; tileStart += kTileVoxels) {
        const std::size_t tileEnd = voxels - tileStart < kTileVoxels ? voxels : tileStart + kTileVoxels;
        for (std::size_t b = 0; b < volumes; ++b) {
            const std::int16_t* from = block + b * voxels;
            std::int16_t* to = series + firstVolume + b;
            for (std::size_t v = tileStart; v < tileEnd; ++v) to[v * volumeCount] = from[v];
        }
    }
}
