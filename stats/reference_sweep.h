// The straightforward voxel sweep over plain inputs and outputs; the oracle for the fast sweep.
#pragma once

#include "stats/sweep_records.h"

// One voxel at a time over `vtcData`, the caller's single-precision copy of input.vtcValues
// (vtcData[i] == float(vtcValues[i])), as the run is described: each voxel's series is copied to
// timeCourse, described, standardised in place and tested, and its map values written.
void sweepVoxelsReference(const SweepInput& input, const float* vtcData, const SweepOutput& output);
