// What a load tells as each block of volumes has been laid into the voxels' series.
#pragma once

#include <cstddef>
#include <cstdint>

// Told, on a scattering worker, that the values of voxels begin .. end - 1 of volumes firstVolume ..
// firstVolume + volumes - 1 are in their series (series[voxel * volumeCount + t], the earlier
// volumes there as well) and in `block` (`volumes` whole volumes of `voxels` values each, x
// fastest). A worker (`worker` its index in the set) is told of each run of voxels it laid; the
// runs of a block do not overlap and together are all voxels; block after block in file order.
struct SeriesBlock {
    const std::int16_t* block;
    std::size_t voxels, begin, end;
    std::size_t firstVolume, volumes;
    const std::int16_t* series;
    std::size_t volumeCount;
};
using SeriesBlockHook = void (*)(void* context, int worker, const SeriesBlock& laid);

// What a load tells about the values as it lays them in (each may be null).
struct SeriesHooks {
    // On the caller, before the first block: the size of the VTC and how many workers lay it.
    // False: `laid` is not called for this load.
    bool (*start)(void* context, std::size_t voxels, std::size_t volumes, int workers) = nullptr;
    SeriesBlockHook laid = nullptr;
    void* context = nullptr;
};
