// One slice of a phantom scan over time, and the boxes of voxels (ROIs) its measures are taken over.
#pragma once

#include <vector>

// One slice over time: values[t * nx * ny + y * nx + x].
struct PhantomSlice {
    int nx = 0, ny = 0, volumes = 0;
    std::vector<double> values;
    double repetitionTime = 0.0;  // seconds
};

// A box of voxels, bounds included.
struct RoiBox {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    int voxels() const { return (x1 - x0 + 1) * (y1 - y0 + 1); }
};

// The box of `width` x `width` voxels around (cx, cy) (an even width reaching one voxel further
// towards the lower indices), clipped to an nx x ny image.
RoiBox roiBoxAround(int cx, int cy, int width, int nx, int ny);

// The mean over `box` of each volume into `series` (slice.volumes values); false when the memory
// cannot be had or the box is empty.
bool roiMeanSeries(const PhantomSlice& slice, const RoiBox& box, std::vector<double>& series);
