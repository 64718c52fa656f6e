// The sweep benchmark as a plain program with its own timing (also for the Win32 build): prints
// the table of the straightforward sweep, the fast sweep and a plain sum over the host's values.
#include <chrono>
#include <string>

#include "bench/sweep_rig.h"
#include "cli/command_line.h"
#include "platform/worker_threads.h"

namespace {

// The fastest of at least minRuns runs, running on until minSeconds have passed in all.
template <class Operation>
double fastestRun(Operation operation, int minRuns, double minSeconds) {
    double best = 0.0, total = 0.0;
    for (int run = 0; run < minRuns || total < minSeconds; ++run) {
        auto start = std::chrono::steady_clock::now();
        operation();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < best) best = seconds;
        total += seconds;
    }
    return best;
}

void runScenario(bool brightEverywhere, bool autocorrMap) {
    const int workers = availableProcessorCount() < kMaxWorkers ? availableProcessorCount() : kMaxWorkers;
    const SweepTarget target = bestSweepTarget();
    SweepRig rig;
    rig.autocorrMap = autocorrMap;
    makeRig(rig, brightEverywhere, workers);

    // Memory first, before any other measurement has grown the process.
    const std::string memory = measureSweepMemory(rig, target, workers);
    SweepTimings t{};
    t.reference = fastestRun([&] { runReferenceSweep(rig); }, 2, 0.0);
    const SweepOutputs reference = outputsOf(rig);
    bool identical = true;
    if (target == SweepTarget::Avx2) {
        t.sse2One = fastestRun([&] { runFastSweep(rig, SweepTarget::Sse2, 1); }, 3, 1.0);
        identical = identical && sameBits(reference, outputsOf(rig));
    }
    t.fastOne = fastestRun([&] { runFastSweep(rig, target, 1); }, 3, 1.0);
    identical = identical && sameBits(reference, outputsOf(rig));
    t.fastAll = fastestRun([&] { runFastSweep(rig, target, workers); }, 5, 1.0);
    identical = identical && sameBits(reference, outputsOf(rig));
    volatile std::int32_t sink = 0;
    t.plainSum = fastestRun([&] { sink = runPlainSum(rig); }, 5, 1.0);
    (void)sink;
    printTable(rig, scenarioTitle(rig, brightEverywhere, target, workers), target, workers, t, identical, memory);
}

Usage sweepTableUsage() {
    Usage u;
    u.program = "sweep_table";
    u.synopsis = "[options]";
    u.description =
        "The table of the straightforward sweep, the fast sweep and a plain sum over the host's values,\n"
        "timed by this program.";
    u.options = {flagOption("worst-case", "also the scenario where every voxel is assessed and all three maps are made")};
    return u;
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage = sweepTableUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    if (answered >= 0) return answered;
    const bool worstCase = line.given("worst-case");
    runScenario(false, false);
    // Every voxel assessed and all three maps: nothing can be skipped.
    if (worstCase) runScenario(true, true);
    return 0;
}
