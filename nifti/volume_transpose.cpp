// Reordering volume-major values (as a NIfTI file stores them) into voxel-major series (as a VTC holds them).
#include "nifti/volume_transpose.h"

void scatterVolumesToSeries(const std::int16_t* block, std::size_t voxels, std::size_t begin, std::size_t end,
                            std::size_t volumes, std::size_t firstVolume, std::size_t volumeCount,
                            std::int16_t* series) {
    for (std::size_t tileStart = begin; tileStart < end; tileStart += kScatterTileVoxels) {
        const std::size_t tileEnd = end - tileStart < kScatterTileVoxels ? end : tileStart + kScatterTileVoxels;
        for (std::size_t b = 0; b < volumes; ++b) {
            const std::int16_t* from = block + b * voxels;
            std::int16_t* to = series + firstVolume + b;
            for (std::size_t v = tileStart; v < tileEnd; ++v) to[v * volumeCount] = from[v];
        }
    }
}
