// What a load tells as each block of volumes has been laid into the voxels' series.
#pragma once

#include <cstddef>
#include <cstdint>

// Told, on a scattering worker, that the values of voxels begin .. end - 1 of volumes firstVolume ..
// firstVolume + volumes - 1 are in their series (and in `block`, `volumes` whole volumes of
// `voxels` values each, x fastest). Each worker is told of each block once, `worker` its index
// in the set; the voxels of the workers' calls for a block do not overlap
// and together are all voxels; block after block in file order.
struct SeriesBlock {
    const std::int16_t* block;
    std::size_t voxels, begin, end;
    std::size_t firstVolume, volumes;
};
using SeriesBlockHook = void (*)(void* context, int worker, const SeriesBlock& laid);
