// ROIs of a phantom slice: placed around a centre and clipped, and their mean over time.
#include "series/phantom_slice.h"

#include <algorithm>

#include "common/no_throw_vector.h"

RoiBox roiBoxAround(int cx, int cy, int width, int nx, int ny) {
    RoiBox box;
    // width / 2 below the centre: for an even width one voxel more below than above.
    box.x0 = std::max(0, cx - width / 2);
    box.x1 = std::min(nx - 1, cx - width / 2 + width - 1);
    box.y0 = std::max(0, cy - width / 2);
    box.y1 = std::min(ny - 1, cy - width / 2 + width - 1);
    if (box.x1 < box.x0 || box.y1 < box.y0) box = RoiBox();
    return box;
}

bool roiMeanSeries(const PhantomSlice& slice, const RoiBox& box, std::vector<double>& series) {
    if (box.x1 < box.x0 || box.y1 < box.y0 || !resizeNoThrow(series, std::size_t(slice.volumes))) return false;
    const std::size_t plane = std::size_t(slice.nx) * std::size_t(slice.ny);
    const double voxels = box.voxels();
    for (int t = 0; t < slice.volumes; ++t) {
        const double* image = slice.values.data() + std::size_t(t) * plane;
        double sum = 0.0;
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x) sum += image[std::size_t(y) * std::size_t(slice.nx) + std::size_t(x)];
        series[std::size_t(t)] = sum / voxels;
    }
    return true;
}
