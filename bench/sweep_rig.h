// The benchmarks' data and the operations they time: a head-like 64 x 64 x 36 x 300 VTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stats/fast_sweep.h"
#include "stats/reference_sweep.h"

struct SweepRig {
    std::int32_t dimX = 64, dimY = 64, dimZ = 36, volumes = 300;
    float maxDeviation = 4.0f, spikeDefinition = 3.0f;
    bool autocorrMap = false;  // the default settings make the TSNR and the outlier maps
    std::vector<std::int16_t> host;  // the host's values, which the fast sweep reads
    std::vector<float> converted;    // the straightforward sweep's single-precision copy of them
    std::vector<float> tsnr, autocorr, outlier, timeCourse;
    std::vector<std::int32_t> outlierCounts, spikeCounts;
    std::vector<unsigned char> scratch;

    std::size_t voxels() const { return std::size_t(dimX) * dimY * dimZ; }
    std::size_t values() const { return voxels() * std::size_t(volumes); }
};

// Fills host with a bright head in a dim background (or bright everywhere), with drift,
// correlated noise and volumes of motion; then sizes it (sizeRig) and makes its copy.
void makeRig(SweepRig& rig, bool brightEverywhere, int maxWorkers);
// Sizes the outputs and the scratch for the grid and `maxWorkers`.
void sizeRig(SweepRig& rig, int maxWorkers);
// The straightforward sweep's single-precision copy of the host's values, as the straightforward run makes it.
void makeConvertedCopy(SweepRig& rig);
// What a sweep of the rig reads, and where it writes.
SweepInput sweepInputOf(const SweepRig& rig);
SweepOutput sweepOutputOf(SweepRig& rig);

// The voxels whose mean is above 100, as a fraction of all.
double assessedFraction(const SweepRig& rig);

void runReferenceSweep(SweepRig& rig);
void runFastSweep(SweepRig& rig, SweepTarget target, int workers);
// A sum of every host value with eight accumulators: the cost of reading them once.
std::int32_t runPlainSum(const SweepRig& rig);

// A copy of the outputs, to compare one sweep with another.
struct SweepOutputs {
    std::vector<float> tsnr, autocorr, outlier, timeCourse;
    std::vector<std::int32_t> outlierCounts, spikeCounts;
};
SweepOutputs outputsOf(const SweepRig& rig);
bool sameBits(const SweepOutputs& a, const SweepOutputs& b);

// The process's peak resident memory so far, in bytes (0 when unknown), and, where the platform
// allows, a reset of that peak to the current use.
std::size_t peakResidentBytes();
std::size_t currentResidentBytes();
bool resetPeakResident();

// The measured seconds per run of each line of the table; sse2One is 0 when the best target is
// SSE2 itself.
struct SweepTimings {
    double reference, sse2One, fastOne, fastAll, plainSum;
};

// Runs the fast sweep once on `workers` workers and describes the memory it took: the data, the
// scratch per worker and the growth of the process's peak while it ran.
std::string measureSweepMemory(SweepRig& rig, SweepTarget target, int workers);

// The table's heading: grid, data, maps, instruction set and workers.
std::string scenarioTitle(const SweepRig& rig, bool brightEverywhere, SweepTarget target, int workers);

// The table: per line ms, ns per value and the straightforward sweep's time over the line's; then
// whether the results were identical, and `memoryText`.
void printTable(const SweepRig& rig, const std::string& title, SweepTarget target, int workers, const SweepTimings& t,
                bool identical, const std::string& memoryText);
