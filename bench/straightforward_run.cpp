// The whole-run benchmark's other side: on the stand-in host's phantom, in a process of its own,
// the straightforward run (a single-precision copy of the host's values, then the straightforward
// sweep, one voxel at a time), and for the breakdown of a run's time the fast sweep alone
// and the start and join of its workers with nothing to do. Prints "name nanoseconds" lines.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sweep_rig.h"
#include "platform/fp_environment.h"
#include "platform/worker_crew.h"
#include "hostlib/phantom.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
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
    SweepRig rig;
    rig.dimX = volume.nx;
    rig.dimY = volume.ny;
    rig.dimZ = volume.nz;
    rig.volumes = volume.nt;
    rig.host = std::move(volume.values);
    const int workers = sweepWorkerCount(sweepInputOf(rig), 0);
    sizeRig(rig, workers);
    SavedFpEnvironment saved = enterRunFpEnvironment();

    // The fast sweep and its threads first, while the process holds what the host's does.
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
    runFastSweep(rig, bestSweepTarget(), workers);
    const std::int64_t fastSweep = nanosecondsSince(start);
    const SweepOutputs fast = outputsOf(rig);

    // The straightforward run: the 4-byte copy, then the straightforward sweep over it.
    start = Clock::now();
    makeConvertedCopy(rig);
    const std::int64_t copy = nanosecondsSince(start);
    start = Clock::now();
    runReferenceSweep(rig);
    const std::int64_t sweep = nanosecondsSince(start);
    restoreFpEnvironment(saved);

    const bool same = sameBits(fast, outputsOf(rig));
    std::printf(
        "workers %d\nthreads_ns %lld\nfast_sweep_ns %lld\ncopy_ns %lld\nstraightforward_sweep_ns %lld\n"
        "identical %d\n",
        workers, (long long)threads, (long long)fastSweep, (long long)copy, (long long)sweep, same ? 1 : 0);
    return same ? 0 : 1;
}
