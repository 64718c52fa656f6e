// The memory one input's run needs and the memory it may have, checked before anything of it is
// allocated, so that a run is refused with a line instead of meeting the kernel's out-of-memory killer.
#pragma once

#include <cstdint>
#include <string>

// Measured peak of a whole run (bench/, phantoms of 2^27 and 2^28 values, NIfTI files of 2^26):
// 2 bytes per value (the host's int16) and a few tens of MiB; with room for the reader's blocks,
// the maps and the per-voxel sums.
constexpr std::uint64_t kBytesPerValue = 2;
constexpr std::uint64_t kBytesPerVoxel = 64;
constexpr std::uint64_t kBytesPerRun = std::uint64_t(192) << 20;

std::uint64_t memoryNeeded(std::uint64_t voxels, std::uint64_t volumes);

struct MemoryRoom {
    std::uint64_t bytes = UINT64_MAX;  // UINT64_MAX: no limit could be read
    std::string limit;                 // which limit is the least, for the user
    bool shared = false;               // that limit is shared among the runs at once
};

// The least of the memory available now (MemAvailable), the control group's limit less its use,
// both shared among `share` runs at once, and this process's address-space limit (RLIMIT_AS) less
// what it maps already.
MemoryRoom memoryRoom(int share);

// Why a run needing `needed` bytes cannot have them in `room`, for the input `label`, or empty.
std::string memoryProblem(const std::string& label, std::uint64_t needed, const MemoryRoom& room);

struct PlannedInput;
struct RunSettings;

// Why `input` (its size read from its header, or the phantom's) cannot run in the memory left to
// one of `share` runs at once, or empty; also empty when its size cannot be read (the load says why).
std::string inputMemoryProblem(const PlannedInput& input, const RunSettings& settings, int share);
