// The synthetic phantom: a bright ellipsoid in a dim background with noise, drift and known spikes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nifti/vtc_volume.h"

// One injected spike of the synthetic phantom.
struct PhantomSpike {
    std::int32_t x, y, z, t;
};

struct PhantomSize {
    std::int32_t nx, ny, nz, nt;
};

// The phantom of a run without input files.
constexpr PhantomSize kDefaultPhantomSize{64, 64, 30, 150};
constexpr std::uint32_t kDefaultPhantomSeed = 1;

// "NXxNYxNZxNT", as the command line takes it.
std::string phantomSizeText(const PhantomSize& size);

// True when the host can hold a phantom of this size; false with `error` saying why, naming the
// size as `option` (e.g. "--phantom 65536x65536x1x1").
bool checkPhantomSize(const PhantomSize& size, const std::string& option, std::string& error);

// Bright ellipsoid (~1000), dim background (~20), Gaussian noise, slow drift and a few spikes at
// known voxels and volumes (listed in `spikes`, by volume). The same values for the same size and
// seed on every platform. With at least 32 volumes there are four spikes (fewer only if the
// ellipsoid's core has fewer voxels), one per voxel, at the first and the last volume and two
// between; with the default thresholds (4 and 3) they are exactly the voxels and volumes a run
// counts as spikes. Negative sizes count as 0. False, with `out` and `spikes` unchanged, for a
// size the host cannot hold (see checkPhantomSize) or when the memory cannot be had.
bool makePhantom(std::int32_t nx, std::int32_t ny, std::int32_t nz, std::int32_t nt, std::uint32_t seed,
                 VtcVolume& out, std::vector<PhantomSpike>& spikes);
