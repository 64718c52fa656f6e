// Reordering volume-major values (as a NIfTI file stores them) into voxel-major series (as a VTC holds them).
#include "nifti/volume_transpose.h"

#include <system_error>
#include <thread>
#include <vector>

namespace {

// Voxels per tile: the tile's output lines stay in cache while every volume of the block is laid
// in, and each volume contributes one contiguous run of reads.
constexpr std::size_t kTileVoxels = 256;
// The writes are scattered (one cache line per voxel), so the work waits on memory rather than
// on arithmetic and scales with threads; below this size starting them costs more than it saves.
constexpr std::size_t kParallelValues = std::size_t(1) << 20;
constexpr unsigned kMaxWorkers = 8;

void scatterVoxels(const std::int16_t* block, std::size_t voxels, std::size_t begin, std::size_t end,
                   std::size_t volumes, std::size_t firstVolume, std::size_t volumeCount, std::int16_t* series) {
    for (std::size_t tileStart = begin; tileStart < end; tileStart += kTileVoxels) {
        const std::size_t tileEnd = end - tileStart < kTileVoxels ? end : tileStart + kTileVoxels;
        for (std::size_t b = 0; b < volumes; ++b) {
            const std::int16_t* from = block + b * voxels;
            std::int16_t* to = series + firstVolume + b;
            for (std::size_t v = tileStart; v < tileEnd; ++v) to[v * volumeCount] = from[v];
        }
    }
}

}  // namespace

void scatterVolumesToSeries(const std::int16_t* block, std::size_t voxels, std::size_t volumes,
                            std::size_t firstVolume, std::size_t volumeCount, std::int16_t* series) {
    unsigned workers = std::thread::hardware_concurrency();
    if (workers > kMaxWorkers) workers = kMaxWorkers;
    if (voxels * volumes < kParallelValues || workers < 2) {
        scatterVoxels(block, voxels, 0, voxels, volumes, firstVolume, volumeCount, series);
        return;
    }
    // Whole tiles per worker; the workers write disjoint voxels, so nothing is shared.
    std::size_t chunk = (voxels + workers - 1) / workers;
    chunk = (chunk + kTileVoxels - 1) / kTileVoxels * kTileVoxels;
    std::vector<std::thread> threads;
    threads.reserve(workers);
    std::size_t begin = chunk;  // this thread takes the first chunk
    try {
        for (; begin < voxels; begin += chunk) {
            const std::size_t end = voxels - begin < chunk ? voxels : begin + chunk;
            threads.emplace_back(scatterVoxels, block, voxels, begin, end, volumes, firstVolume, volumeCount, series);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: what is left is done here.
        scatterVoxels(block, voxels, begin, voxels, volumes, firstVolume, volumeCount, series);
    }
    scatterVoxels(block, voxels, 0, chunk < voxels ? chunk : voxels, volumes, firstVolume, volumeCount, series);
    for (std::thread& thread : threads) thread.join();
}
