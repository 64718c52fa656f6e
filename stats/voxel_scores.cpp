// The sweep kernel's standardised blocks handed out to the caller, over a worker set's workers.
#include "stats/voxel_scores.h"

#include <atomic>

#include "platform/fp_environment.h"
#include "stats/fast_sweep.h"

namespace {

// Blocks a worker takes at a time, as the fast sweep takes them.
constexpr std::int64_t kChunkVoxels = 8 * kSweepBlockVoxels;

// One call's shared state, which every worker reaches through the same pointer. All fields are set
// before the workers start, and after that they change only nextChunk.
struct ScoreJob {
    const SweepInput* input;
    ScoreRangeFunction kernel;
    ScoreSink sink;
    void* context;
    void* scratch;
    std::int64_t voxels;
    std::int64_t chunks;
    std::atomic<std::int64_t> nextChunk;
};

void scoreWorker(void* context, int worker) {
    setRunFpEnvironment();
    ScoreJob& job = *static_cast<ScoreJob*>(context);
    const WorkerScratch scratch = fastSweepScratchAt(job.scratch, worker, job.input->volumeCount);
    for (;;) {
        // The atomic increment gives each chunk number to one worker only. Relaxed order is enough
        // because the counter publishes no other data; a worker that draws a number past the last
        // chunk stops.
        const std::int64_t chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunks) return;
        const std::int64_t first = chunk * kChunkVoxels;
        // Only the last chunk can be short: its end is cut to the voxel count.
        const std::int64_t end = first + kChunkVoxels < job.voxels ? first + kChunkVoxels : job.voxels;
        job.kernel(*job.input, first, end, scratch, job.sink, job.context, worker);
    }
}

}  // namespace

std::size_t voxelScoresWorkerBytes(std::int32_t volumeCount) { return fastSweepWorkerBytes(volumeCount); }

void scoreVoxelsFast(const SweepInput& input, SweepTarget target, WorkerSet& set, void* scratch, ScoreSink sink,
                     void* context) {
    if (!sweepTargetUsable(target)) target = bestSweepTarget();
    const std::int64_t voxels = sweepVoxelCount(input);
    if (voxels == 0) return;
    ScoreJob job;
    job.input = &input;
    job.kernel = scoreTargetKernel(target);
    job.sink = sink;
    job.context = context;
    job.scratch = scratch;
    job.voxels = voxels;
    // Rounded up so that a remainder gets its own chunk: kChunkVoxels + 1 voxels make 2 chunks,
    // the second holding one voxel.
    job.chunks = (voxels + kChunkVoxels - 1) / kChunkVoxels;
    job.nextChunk.store(0, std::memory_order_relaxed);
    runOnWorkerSet(set, &scoreWorker, &job);
}
