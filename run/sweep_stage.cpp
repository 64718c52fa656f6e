// The run's sweep: its buffers, its workers and the pass that fills the maps and the counts.
#include "run/sweep_stage.h"

#include <cstddef>
#include <cstdint>

#include "host/host_functions.h"
#include "run/run_memory.h"
#include "stats/fast_sweep.h"

namespace {

// A disabled map yields null even if its values pointer is set.
float* enabledValues(const QualityMap& map) { return map.enabled ? map.values : nullptr; }

// Built twice in a run: by startSweepWorkers while the settings are still the defaults, then by
// sweepVoxels after the parameter file was read. Only the second input carries the user's
// maxDeviation and spikeDefinition.
SweepInput sweepInputOf(const AnalysisRun& run) {
    SweepInput input;
    input.dimX = run.dimX;
    input.dimY = run.dimY;
    input.dimZ = run.dimZ;
    input.volumeCount = run.volumeCount > 0 ? run.volumeCount : 0;
    input.vtcValues = run.vtcValues;
    input.maxDeviation = run.settings.maxDeviation;
    input.spikeDefinition = run.settings.spikeDefinition;
    return input;
}

// Copies pointers only; call it after createRunMaps and once the three per-volume arrays are
// allocated, or the sweep gets null for them.
SweepOutput sweepOutputOf(const AnalysisRun& run) {
    SweepOutput output;
    output.tsnrValues = enabledValues(run.maps.tsnrMap);
    output.autocorrValues = enabledValues(run.maps.autocorrMap);
    output.outlierValues = enabledValues(run.maps.outlierMap);
    output.timeCourse = run.timeCourse;
    output.outlierCounts = run.outlierCounts;
    output.spikeCounts = run.spikeCounts;
    return output;
}

}  // namespace

bool startSweepWorkers(AnalysisRun& run) {
    startWorkerCrew(run.sweepCrew, sweepWorkerCount(sweepInputOf(run), run.sweepWorkers));
    return true;
}

bool sweepVoxels(AnalysisRun& run) {
    std::size_t volumes = run.volumeCount > 0 ? std::size_t(run.volumeCount) : 0;
    // An early return leaves the arrays already taken in the run, where runAnalysis frees them
    // through releaseRun.
    if (!allocateRunArray(run, &run.timeCourse, volumes, "time course buffer")) return false;
    if (!allocateRunArray(run, &run.outlierCounts, volumes, "per-volume outlier counts")) return false;
    if (!allocateRunArray(run, &run.spikeCounts, volumes, "per-volume spike counts")) return false;
    for (std::size_t t = 0; t < volumes; ++t) {
        run.outlierCounts[t] = 0;
        run.spikeCounts[t] = 0;
    }
    const SweepInput input = sweepInputOf(run);
    // The workers' blocks and counters, taken here on the host's thread before any worker works.
    // Without a started crew the host's thread sweeps alone.
    const int workers = run.sweepCrew.size < 1 ? 1 : run.sweepCrew.size;
    void* scratch = nullptr;
    // Worker count and bytes per worker go in as count and element size, so the overflow check
    // covers their product.
    if (!allocateRunBuffer(run, &scratch, std::size_t(workers), fastSweepWorkerBytes(input.volumeCount),
                           "per-worker sweep buffers"))
        return false;
    hostFunctions.scLogText("Starting calculations");
    sweepVoxelsFast(input, sweepOutputOf(run), bestSweepTarget(), run.sweepCrew, scratch);
    // The run holds no pointer to scratch, so releaseRun cannot free it; a return added between
    // the allocation and here would leak it.
    releaseRunBuffer(scratch);
    return true;
}
