// Reordering blocks of volumes into voxel series, checked against the index computed from scratch.
#include <gtest/gtest.h>

#include <vector>

#include "nifti/volume_transpose.h"

namespace {

// One call of the reorder: a block of `volumes` volumes starting at firstVolume, out of a series
// of volumeCount volumes for each voxel.
struct ScatterCase {
    std::size_t voxels, volumeCount, firstVolume, volumes;
    std::size_t begin, end;  // the voxels laid in; the others stay as they were
};

class ScattersVolumes : public ::testing::TestWithParam<ScatterCase> {};

TEST_P(ScattersVolumes, IntoTheirPlacesAndNowhereElse) {
    const ScatterCase& c = GetParam();
    std::vector<std::int16_t> block(c.voxels * c.volumes);
    // The block lies volume by volume, and each value is computed from the voxel and the volume's
    // number in the whole series, not in the block: voxel 2 of volume 3 holds 62 + 21 = 83.
    for (std::size_t b = 0; b < c.volumes; ++b)
        for (std::size_t v = 0; v < c.voxels; ++v)
            block[b * c.voxels + v] = static_cast<std::int16_t>((v * 31 + (c.firstVolume + b) * 7) % 30011);
    // The block's values lie in 0..30010, so a negative filler cannot be mistaken for one of them.
    const std::int16_t untouched = -12345;
    std::vector<std::int16_t> series(c.voxels * c.volumeCount, untouched);
    // An end of 0 in a row means all the voxels.
    const std::size_t end = c.end == 0 ? c.voxels : c.end;
    scatterVolumesToSeries(block.data(), c.voxels, c.begin, end, c.volumes, c.firstVolume, c.volumeCount,
                           series.data());
    for (std::size_t v = 0; v < c.voxels; ++v)
        for (std::size_t t = 0; t < c.volumeCount; ++t) {
            const bool inBlock = t >= c.firstVolume && t < c.firstVolume + c.volumes && v >= c.begin && v < end;
            const std::int16_t expected = inBlock ? static_cast<std::int16_t>((v * 31 + t * 7) % 30011) : untouched;
            // Stops at the first mismatch; the largest shape has 300007 x 6 places to compare.
            ASSERT_EQ(series[v * c.volumeCount + t], expected) << "voxel " << v << " volume " << t;
        }
}

// 255, 256 and 257 voxels lie just below, at and just above one tile, and 1000 leaves a part tile
// of 232 after 768.
INSTANTIATE_TEST_SUITE_P(Shapes, ScattersVolumes,
                         ::testing::Values(ScatterCase{1, 1, 0, 1, 0, 0}, ScatterCase{255, 9, 0, 9, 0, 0},
                                           ScatterCase{256, 10, 3, 4, 0, 0}, ScatterCase{257, 5, 4, 1, 0, 0},
                                           ScatterCase{1000, 33, 20, 13, 0, 0}, ScatterCase{5, 100, 0, 64, 0, 0},
                                           ScatterCase{300007, 6, 1, 4, 0, 0},
                                           // a worker's share: whole tiles, and the rest of the last
                                           ScatterCase{1000, 7, 2, 3, 256, 768}, ScatterCase{1000, 7, 2, 3, 768, 1000},
                                           ScatterCase{1000, 7, 0, 7, 0, 256}));

}  // namespace
