// The whole-run benchmark's other side: on the stand-in host's phantom, in a process of its own,
// the straightforward sweep as the rules describe the run (a single-precision copy of the host's
// values, then one voxel at a time), and for the breakdown of a run's time the fast sweep alone
// and the start and join of its workers with nothing to do. Prints "name nanoseconds" lines.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fp_environment.h"
#include "platform/worker_crew.h"
#include "standin/phantom.h"
#include "stats/fast_sweep.h"
#include "stats/reference_sweep.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

struct Outputs {
    std::vector<float> tsnr, outlier, timeCourse;
    std::vector<std::int32_t> outlierCounts, spikeCounts;
};

// The default settings: TSNR and outlier maps, thresholds 4 and 3.
SweepData sweepDataOf(const VtcVolume& volume, Outputs& out) {
    const std::size_t voxels = std::size_t(volume.nx) * volume.ny * volume.nz;
    out.tsnr.assign(voxels, 0.0f);
    out.outlier.assign(voxels, 0.0f);
    out.timeCourse.assign(std::size_t(volume.nt) + 1, 0.0f);
    out.outlierCounts.assign(std::size_t(volume.nt) + 1, 0);
    out.spikeCounts.assign(std::size_t(volume.nt) + 1, 0);
    SweepData data{};
    data.dimX = volume.nx;
    data.dimY = volume.ny;
    data.dimZ = volume.nz;
    data.volumeCount = volume.nt;
    data.vtcValues = volume.values.data();
    data.maxDeviation = 4.0f;
    data.spikeDefinition = 3.0f;
    data.tsnrValues = out.tsnr.data();
    data.outlierValues = out.outlier.data();
    data.timeCourse = out.timeCourse.data();
    data.outlierCounts = out.outlierCounts.data();
    data.spikeCounts = out.spikeCounts.data();
    return data;
}

void doNothing(void*, int) {}

bool parseSize(const char* text, std::int32_t size[4]) {
    return std::sscanf(text, "%dx%dx%dx%d", &size[0], &size[1], &size[2], &size[3]) == 4 && size[0] > 0 &&
           size[1] > 0 && size[2] > 0 && size[3] > 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t size[4] = {64, 64, 36, 300};
    std::uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--phantom") == 0 && i + 1 < argc && parseSize(argv[i + 1], size)) {
            ++i;
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: straightforward_run [--phantom NXxNYxNZxNT] [--seed N]\n");
            return 2;
        }
    }
    VtcVolume volume;
    std::vector<PhantomSpike> spikes;
    if (!makePhantom(size[0], size[1], size[2], size[3], seed, volume, spikes) || volume.values.empty()) {
        std::fprintf(stderr, "straightforward_run: no phantom of that size\n");
        return 2;
    }
    SavedFpEnvironment saved = enterRunFpEnvironment();

    // The fast sweep and its threads first, while the process holds what the host's does.
    Outputs fast;
    const SweepData fastData = sweepDataOf(volume, fast);
    const int workers = sweepWorkerCount(fastData, 0);
    std::vector<unsigned char> scratch(std::size_t(workers) * fastSweepWorkerBytes(volume.nt));
    Clock::time_point start = Clock::now();
    {
        // Every worker comes before the empty job begins: the cost of starting and ending them.
        WorkerCrew crew{};
        crew.gatherWorkers = workers;
        startWorkerCrew(crew, workers);
        runOnWorkerCrew(crew, &doNothing, nullptr, nullptr);
        endWorkerCrew(crew);
    }
    const std::int64_t threads = nanosecondsSince(start);
    start = Clock::now();
    sweepVoxelsFast(fastData, fastestSweepPath(), workers, scratch.data());
    const std::int64_t fastSweep = nanosecondsSince(start);

    // The rules' run: the 4-byte copy, then the straightforward sweep over it.
    Outputs reference;
    const SweepData referenceData = sweepDataOf(volume, reference);
    start = Clock::now();
    std::vector<float> copy(volume.values.begin(), volume.values.end());
    const std::int64_t copyTime = nanosecondsSince(start);
    start = Clock::now();
    sweepVoxelsReference(referenceData, copy.data());
    const std::int64_t sweep = nanosecondsSince(start);
    restoreFpEnvironment(saved);

    const bool same = std::memcmp(fast.tsnr.data(), reference.tsnr.data(), fast.tsnr.size() * sizeof(float)) == 0 &&
                      std::memcmp(fast.outlier.data(), reference.outlier.data(),
                                  fast.outlier.size() * sizeof(float)) == 0 &&
                      fast.outlierCounts == reference.outlierCounts && fast.spikeCounts == reference.spikeCounts;
    std::printf("workers %d\nthreads_ns %lld\nfast_sweep_ns %lld\ncopy_ns %lld\nstraightforward_sweep_ns %lld\nidentical %d\n", workers,
                (long long)threads, (long long)fastSweep, (long long)copyTime, (long long)sweep, same ? 1 : 0);
    return same ? 0 : 1;
}
