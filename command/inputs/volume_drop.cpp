// Dropping a run's first volumes before the plug-in sees it.
#include "command/inputs/volume_drop.h"

#include <cstddef>

// Shortens each voxel's time series in place and shifts the spike list by the same count, so that
// both keep the same volume numbering. The values lie voxel after voxel, each with its whole
// series together. Refusals come before the first write, and a count of zero or less succeeds
// without a change.
bool dropLeadingVolumes(VtcVolume& volume, std::int32_t count, std::vector<PhantomSpike>& spikes,
                        std::string& error) {
    if (count <= 0) return true;
    if (count >= volume.nt) {
        error = "cannot drop the first " + std::to_string(count) + " volume" + (count == 1 ? "" : "s") + " of " +
                (volume.fromFile ? volume.sourceName : std::string("the phantom")) + ": it has " +
                std::to_string(volume.nt) + " volume" + (volume.nt == 1 ? "" : "s");
        return false;
    }
    const std::size_t before = static_cast<std::size_t>(volume.nt);
    const std::size_t after = before - static_cast<std::size_t>(count);
    const std::size_t voxels = before == 0 ? 0 : volume.values.size() / before;
    // Each voxel's kept values move towards the front; the write position never passes the read one.
    std::int16_t* values = volume.values.data();
    for (std::size_t v = 0; v < voxels; ++v) {
        // With 5 volumes and 2 dropped, voxel 1 is read from index 7 and written from index 3. The
        // ranges can overlap, so the copy must run upwards.
        const std::int16_t* from = values + v * before + static_cast<std::size_t>(count);
        std::int16_t* to = values + v * after;
        for (std::size_t t = 0; t < after; ++t) to[t] = from[t];
    }
    volume.values.resize(voxels * after);
    volume.values.shrink_to_fit();
    volume.nt = static_cast<std::int32_t>(after);
    std::vector<PhantomSpike> kept;
    for (PhantomSpike spike : spikes) {
        // With 2 dropped, a spike at volume 1 goes and one at volume 2 moves to 0.
        if (spike.t < count) continue;
        spike.t -= count;
        kept.push_back(spike);
    }
    spikes = kept;
    return true;
}
