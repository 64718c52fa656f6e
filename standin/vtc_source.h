// Where the stand-in host's VTC comes from (phantom or NIfTI file), and map files written back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/data/vtc_volume.h"

struct HostOptions;

// The session's VTC as the options name it; false with `error` set when it cannot be had.
// `spikes` (may be null) receives the phantom's injected spikes (none for a NIfTI file);
// `progress` (may be null) is told the fraction of a NIfTI file loaded so far.
bool loadHostVtc(const HostOptions& options, VtcVolume& out, std::string& error,
                 std::vector<PhantomSpike>* spikes = nullptr, void (*progress)(double fraction) = nullptr);

// Writes a map as a float volume of nx·ny·nz values with the geometry of `like` (whose values,
// if any, are not used).
bool writeMapFile(const std::string& path, const VtcVolume& like, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                  const float* values, std::string& error);
// Whether map files can be written at all in this build.
bool canWriteMapFiles();
