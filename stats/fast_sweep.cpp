// The fast voxel sweep: voxels split over workers, each worker sweeping blocks of SIMD lanes.
#include "stats/fast_sweep.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/fp_environment.h"
#include "stats/sweep_kernel.h"
#include "stats/time_course_stats.h"

namespace {

std::uintptr_t alignUp(std::uintptr_t n) { return (n + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment; }

// The parts of one worker's share, each aligned.
std::size_t blockBytes(std::size_t volumes) { return alignUp(volumes * kSweepBlockVoxels * sizeof(float)); }
std::size_t countBytes(std::size_t volumes) { return alignUp(volumes * sizeof(std::int32_t)); }

// A worker for every this many values at most, about a millisecond of one worker's sweep: a
// small VTC is not worth a thread. Whether a further one pays off while the sweep runs decides
// anotherWorkerPays from how long starting a thread takes.
constexpr std::int64_t kValuesPerWorker = std::int64_t(1) << 20;

// Blocks per piece of work that a worker takes at a time: small enough to balance workers whose
// voxels cost differently (dim voxels are cheap), large enough to keep the shared counter cold.
constexpr std::int64_t kBlocksPerChunk = 8;
constexpr std::int64_t kChunkVoxels = kBlocksPerChunk * kSweepBlockVoxels;

struct SweepJob {
    const SweepInput* input;
    const SweepOutput* output;
    SweepRangeFunction kernel;
    std::int64_t voxels;
    std::int64_t chunks;
    std::atomic<std::int64_t> nextChunk;
    std::chrono::steady_clock::time_point begun;
    WorkerScratch scratch[kMaxWorkers];
};

// Another worker must find work for this many times what starting its thread took: it has to
// start, take its share and be joined again.
constexpr double kStartsOfWorkLeft = 6.0;

// Each worker takes chunks of whole blocks until none is left; which worker sweeps a voxel
// changes nothing in the results, since the counts are summed as integers afterwards.
void runWorker(void* context, int worker) {
    // A new thread does not inherit the run's floating-point environment.
    setRunFpEnvironment();
    SweepJob& job = *static_cast<SweepJob*>(context);
    const WorkerScratch& scratch = job.scratch[worker];
    for (;;) {
        const std::int64_t chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job.chunks) return;
        const std::int64_t first = chunk * kChunkVoxels;
        const std::int64_t end = first + kChunkVoxels < job.voxels ? first + kChunkVoxels : job.voxels;
        job.kernel(*job.input, *job.output, first, end, scratch);
    }
}

// Another worker is worth starting while the work left, at the pace so far, would keep the sweep
// going for several thread starts: natively always until near the end (a start takes some tens
// of microseconds), under Wine (about a millisecond) for about half as many workers.
bool anotherWorkerPays(void* context, std::int64_t startNanoseconds) {
    SweepJob& job = *static_cast<SweepJob*>(context);
    const std::int64_t taken = job.nextChunk.load(std::memory_order_relaxed);
    if (taken >= job.chunks) return false;
    if (taken <= 0) return true;
    const double elapsed = double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - job.begun).count());
    const double left = elapsed * double(job.chunks - taken) / double(taken);
    return left > kStartsOfWorkLeft * double(startNanoseconds);
}

// The last voxel's series standardised exactly as the straightforward sweep does it.
void standardiseLastVoxel(const SweepInput& input, const SweepOutput& output, std::int64_t voxel) {
    const std::int32_t count = input.volumeCount;
    float* u = output.timeCourse;
    const std::int16_t* x = input.vtcValues + std::size_t(voxel) * std::size_t(count);
    for (std::int32_t t = 0; t < count; ++t) u[t] = float(x[t]);
    const float sd = timeCourseStdDev(count, u);
    const float mean = timeCourseMean(count, u);
    for (std::int32_t t = 0; t < count; ++t)
        u[t] = double(sd) > 0.01 ? float((double(u[t]) - double(mean)) / double(sd)) : float(double(u[t]) - double(mean));
}

}  // namespace

int sweepWorkerCount(const SweepInput& input, int requested) {
    std::int64_t workers = requested > 0 ? requested : availableProcessorCount();
    const std::int64_t values = sweepVoxelCount(input) * std::int64_t(input.volumeCount);
    if (requested <= 0 && workers > values / kValuesPerWorker) workers = values / kValuesPerWorker;
    std::int64_t blocks = (sweepVoxelCount(input) + kSweepBlockVoxels - 1) / kSweepBlockVoxels;
    if (workers > blocks) workers = blocks;
    if (workers > kMaxWorkers) workers = kMaxWorkers;
    return workers < 1 ? 1 : int(workers);
}

std::size_t fastSweepWorkerBytes(std::int32_t volumeCount) {
    const std::size_t volumes = volumeCount > 0 ? std::size_t(volumeCount) : 0;
    if (volumes > (SIZE_MAX / 2 - 4 * kBlockAlignment) / ((kSweepBlockVoxels + 2) * sizeof(float))) return SIZE_MAX;
    // Room to align the worker's start, then its block and its two counter arrays.
    return kBlockAlignment + blockBytes(volumes) + 2 * countBytes(volumes);
}

WorkerScratch fastSweepScratchAt(void* scratch, int worker, std::int32_t volumeCount) {
    const std::size_t volumes = volumeCount > 0 ? std::size_t(volumeCount) : 0;
    const std::uintptr_t start =
        reinterpret_cast<std::uintptr_t>(scratch) + std::size_t(worker) * fastSweepWorkerBytes(volumeCount);
    unsigned char* base = reinterpret_cast<unsigned char*>(alignUp(start));
    WorkerScratch share;
    share.block = reinterpret_cast<float*>(base);
    share.outlierCounts = reinterpret_cast<std::int32_t*>(base + blockBytes(volumes));
    share.spikeCounts = reinterpret_cast<std::int32_t*>(base + blockBytes(volumes) + countBytes(volumes));
    for (std::size_t t = 0; t < volumes; ++t) share.outlierCounts[t] = share.spikeCounts[t] = 0;
    return share;
}

void sweepVoxelsFast(const SweepInput& input, const SweepOutput& output, SweepTarget target, int workers,
                     void* scratch) {
    WorkerCrew crew{};
    startWorkerCrew(crew, workers);
    sweepVoxelsFast(input, output, target, crew, scratch);
    endWorkerCrew(crew);
}

void sweepVoxelsFast(const SweepInput& input, const SweepOutput& output, SweepTarget target, WorkerCrew& crew,
                     void* scratch) {
    const int workers = crew.size < 1 ? 1 : crew.size;
    if (!sweepTargetUsable(target)) target = bestSweepTarget();
    const std::int64_t voxels = sweepVoxelCount(input);
    if (voxels == 0) return;

    SweepJob job;
    job.input = &input;
    job.output = &output;
    job.kernel = sweepTargetKernel(target);
    job.voxels = voxels;
    job.chunks = (voxels + kChunkVoxels - 1) / kChunkVoxels;
    job.nextChunk.store(0, std::memory_order_relaxed);
    const std::size_t volumes = std::size_t(input.volumeCount);
    // Zeroed here: a worker that is never started still has its counts summed below.
    for (int w = 0; w < workers; ++w) job.scratch[w] = fastSweepScratchAt(scratch, w, input.volumeCount);

    job.begun = std::chrono::steady_clock::now();
    runOnWorkerCrew(crew, &runWorker, &job, &anotherWorkerPays);

    // Integer sums, so the counts do not depend on how the voxels were split.
    for (int w = 0; w < workers; ++w)
        for (std::size_t t = 0; t < volumes; ++t) {
            output.outlierCounts[t] += job.scratch[w].outlierCounts[t];
            output.spikeCounts[t] += job.scratch[w].spikeCounts[t];
        }

    // The scalar sweep leaves the last voxel's standardised series in timeCourse; so does this one.
    standardiseLastVoxel(input, output, voxels - 1);
}
