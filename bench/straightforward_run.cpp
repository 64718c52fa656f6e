// The whole-run benchmark's other side: on the stand-in host's phantom, in a process of its own,
// the straightforward run (a single-precision copy of the host's values, then the straightforward
// sweep, one voxel at a time), and for the breakdown of a run's time the fast sweep alone
// and the start and join of its workers with nothing to do. Prints "name nanoseconds" lines.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/sweep_rig.h"
#include "cli/command_line.h"
#include "platform/fp_environment.h"
#include "platform/worker_crew.h"
#include "hostlib/phantom.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

void doNothing(void*, int) {}

Usage straightforwardRunUsage() {
    Usage u;
    u.program = "straightforward_run";
    u.synopsis = "[options]";
    u.description =
        "The straightforward run on the stand-in host's phantom (a single-precision copy, then the\n"
        "straightforward sweep), the fast sweep alone, and the start and join of its workers. Prints\n"
        "\"name nanoseconds\" lines.";
    u.options = {
        integersOption("phantom", "NXxNYxNZxNT", 'x', 4, 1, INT32_MAX, "the phantom's size (default 64x64x36x300)"),
        integerOption("seed", "N", 0, UINT32_MAX, "the phantom's seed (default 1)"),
    };
    return u;
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage = straightforwardRunUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    if (answered >= 0) return answered;
    std::int32_t size[4] = {64, 64, 36, 300};
    const std::vector<std::int64_t> given = line.integers("phantom");
    for (std::size_t i = 0; i < given.size() && i < 4; ++i) size[i] = std::int32_t(given[i]);
    const std::uint32_t seed = std::uint32_t(line.integer("seed", 1));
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
    rig.host.assign(volume.values.begin(), volume.values.end());
    VtcValues().swap(volume.values);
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
