// The run's sweep: its buffers, its workers and the pass that fills the maps and the counts.
#include "run/sweep_stage.h"

#include <cstddef>
#include <cstdint>

#include "host/host_functions.h"
#include "run/run_memory.h"
#include "stats/fast_sweep.h"
#include "stats/reference_sweep.h"

namespace {

float* enabledValues(const QualityMap& map) { return map.enabled ? map.values : nullptr; }

SweepData sweepDataOf(const AnalysisRun& run) {
    SweepData data;
    data.dimX = run.dimX;
    data.dimY = run.dimY;
    data.dimZ = run.dimZ;
    data.volumeCount = run.volumeCount > 0 ? run.volumeCount : 0;
    data.vtcValues = run.vtcValues;
    data.maxDeviation = run.settings.maxDeviation;
    data.spikeDefinition = run.settings.spikeDefinition;
    data.tsnrValues = enabledValues(run.maps.tsnrMap);
    data.autocorrValues = enabledValues(run.maps.autocorrMap);
    data.outlierValues = enabledValues(run.maps.outlierMap);
    data.timeCourse = run.timeCourse;
    data.outlierCounts = run.outlierCounts;
    data.spikeCounts = run.spikeCounts;
    return data;
}

}  // namespace

bool startSweepWorkers(AnalysisRun& run) {
    startWorkerCrew(run.sweepCrew, sweepWorkerCount(sweepDataOf(run), run.sweepWorkers));
    return true;
}

bool sweepVoxels(AnalysisRun& run) {
    std::size_t volumes = run.volumeCount > 0 ? std::size_t(run.volumeCount) : 0;
    if (!allocateRunArray(run, &run.timeCourse, volumes, "time course buffer")) return false;
    if (!allocateRunArray(run, &run.outlierCounts, volumes, "per-volume outlier counts")) return false;
    if (!allocateRunArray(run, &run.spikeCounts, volumes, "per-volume spike counts")) return false;
    for (std::size_t t = 0; t < volumes; ++t) {
        run.outlierCounts[t] = 0;
        run.spikeCounts[t] = 0;
    }
    const SweepData data = sweepDataOf(run);
    // The workers' blocks and counters, taken here on the host's thread before any worker works.
    // Without a started crew the host's thread sweeps alone.
    const int workers = run.sweepCrew.size < 1 ? 1 : run.sweepCrew.size;
    void* scratch = nullptr;
    if (!allocateRunBuffer(run, &scratch, std::size_t(workers), fastSweepWorkerBytes(data.volumeCount),
                           "per-worker sweep buffers"))
        return false;
    hostFunctions.scLogText("Starting calculations");
    sweepVoxelsFast(data, fastestSweepPath(), run.sweepCrew, scratch);
    releaseRunBuffer(scratch);
    return true;
}
