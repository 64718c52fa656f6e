// Voxel series of the kinds that test the sweep's arithmetic at its edges: dim, constant, near
// the mean threshold, signal with spikes, int16 extremes, alternating, one step, wide values.
#pragma once

#include <cstdint>

#include "tests/support/synthetic_vtc.h"

enum VoxelKind {
    kDim,           // mean at most 100
    kConstant,      // one value, sd 0
    kNearHundred,   // mean within a few units of 100, either side
    kSignal,        // brain-like level with noise and spikes, first and last volumes included
    kInt16Limits,   // values at and near -32768 and 32767, and where the bytes of an int16 turn over
    kAlternating,   // strong lag-1 and lag-2 structure
    kOneStep,       // a constant with one volume one higher: sd 1/sqrt(volumes), at or below 0.01 when long
    kWideValues,    // values of very different magnitudes, some negative: outside the float path's proof
    kKindCount
};

// One voxel's `volumes` values of the kind into x, from `noise`.
void fillVoxel(VoxelKind kind, Noise& noise, std::int32_t volumes, std::int16_t* x);

// `voxels` series one after another: runs of one kind (so that whole blocks share a kind as well
// as mixing at their edges), the kinds mixed when `kind` is negative, else `kind` everywhere.
void fillVoxelRuns(int kind, std::uint64_t seed, std::size_t voxels, std::int32_t volumes, std::int16_t* values);
