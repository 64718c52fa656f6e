// The host's own temporal mean and standard deviation of every voxel.
#include "command/temporal_images.h"

#include <cmath>
#include <cstddef>

#include "standin/no_throw_vector.h"

// Goes through the volume voxel by voxel, taking the mean in one run over the series and, if
// asked, the standard deviation in a second run around it. Each voxel's values lie together in
// time, so voxel v starts at v * nt.
bool computeTemporalImages(const VtcVolume& volume, bool withSd, TemporalImages& images) {
    const std::size_t voxels = static_cast<std::size_t>(volume.nx) * static_cast<std::size_t>(volume.ny) *
                               static_cast<std::size_t>(volume.nz);
    const std::size_t nt = static_cast<std::size_t>(volume.nt);
    if (!resizeNoThrow(images.mean, voxels) || !resizeNoThrow(images.sd, withSd ? voxels : 0)) return false;
    for (std::size_t v = 0; v < voxels; ++v) {
        const std::int16_t* series = volume.values.data() + v * nt;
        double sum = 0.0;
        for (std::size_t t = 0; t < nt; ++t) sum += series[t];
        const double mean = sum / static_cast<double>(nt);
        images.mean[v] = static_cast<float>(mean);
        if (!withSd) continue;
        double squares = 0.0;
        // Uses the double mean, not the float just stored, so the image's rounding stays out of
        // the deviation. For 1 and 3 the squares sum to 2, and 2 / 1 gives 1.41.
        for (std::size_t t = 0; t < nt; ++t) squares += (series[t] - mean) * (series[t] - mean);
        images.sd[v] = static_cast<float>(std::sqrt(squares / (static_cast<double>(nt) - 1.0)));
    }
    return true;
}
