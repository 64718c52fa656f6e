// Dropping a run's first volumes (the scanner's non-steady-state volumes) before the plug-in sees it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/phantom.h"

// Removes the first `count` volumes from every voxel's series. The phantom's spikes in those
// volumes go, the others move to their new volume numbers. False with `error` set when `count`
// would leave no volume (the volume is then unchanged).
bool dropLeadingVolumes(VtcVolume& volume, std::int32_t count, std::vector<PhantomSpike>& spikes,
                        std::string& error);
