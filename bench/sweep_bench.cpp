// The sweep benchmark with Google Benchmark: the same measurements as sweep_table, timed by the
// library, then the same table with the ratios to the straightforward sweep and the memory.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/sweep_rig.h"
#include "platform/worker_threads.h"

namespace {

// The benchmarks share this one rig, so each sweep overwrites the outputs of the sweep before it,
// and a comparison needs a copy from outputsOf.
SweepRig rig;
int machineWorkers = 1;
// Keyed by function name and arguments, such as "fast_sweep/1/0". A benchmark that did not run,
// for instance because of a filter, reads as 0.0 in main.
std::map<std::string, double> secondsPerRun;

// The rate is values times iterations over elapsed time, and kInvert turns it into time per value:
// 44,236,800 values in 44.2368 ms give 1 ns.
void countValues(benchmark::State& state) {
    // Seconds per value, printed with an SI prefix (n: nanoseconds).
    state.counters["per_value"] = benchmark::Counter(double(rig.values()), benchmark::Counter::kIsIterationInvariantRate |
                                                                               benchmark::Counter::kInvert);
}

// Records each benchmark's real time per iteration for the table printed at the end.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Aggregates such as means are skipped and the division needs at least one iteration. The
        // key leaves out the name's iteration and time-type parts, so Iterations(2) and
        // UseRealTime don't change it; with repetitions the last run stays.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                secondsPerRun[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.real_accumulated_time / double(run.iterations);
    }
};

}  // namespace

int main(int argc, char** argv) {
    machineWorkers = availableProcessorCount() < kMaxWorkers ? availableProcessorCount() : kMaxWorkers;
    const SweepTarget target = bestSweepTarget();
    makeRig(rig, false, machineWorkers);
    // Taken before any benchmark runs, since their memory use could raise the peak that this
    // measures against.
    const std::string memory = measureSweepMemory(rig, target, machineWorkers);

    benchmark::RegisterBenchmark("straightforward_sweep", [](benchmark::State& state) {
        for (auto _ : state) runReferenceSweep(rig);
        countValues(state);
    })->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    SweepOutputs referenceOutputs;
    // range(0) is the worker count; range(1) picks the best target when 1 and SSE2 when 0.
    auto fast = [target](benchmark::State& state) {
        const SweepTarget p = state.range(1) ? target : SweepTarget::Sse2;
        for (auto _ : state) runFastSweep(rig, p, int(state.range(0)));
        countValues(state);
    };
    // Without AVX2 this line would repeat the {1, 1} one.
    if (target == SweepTarget::Avx2) benchmark::RegisterBenchmark("fast_sweep", fast)->Args({1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("fast_sweep", fast)->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("fast_sweep", fast)->Args({machineWorkers, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("plain_sum", [](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(runPlainSum(rig));
        countValues(state);
    })->Unit(benchmark::kMillisecond)->UseRealTime();

    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The outputs of the straightforward sweep against those of every fast one.
    runReferenceSweep(rig);
    // Copied now because the fast sweeps below write into the same rig vectors.
    referenceOutputs = outputsOf(rig);
    bool identical = true;
    for (int workers : {1, machineWorkers})
        for (SweepTarget p : {SweepTarget::Sse2, target}) {
            runFastSweep(rig, p, workers);
            identical = identical && sameBits(referenceOutputs, outputsOf(rig));
        }

    SweepTimings t{};
    t.reference = secondsPerRun["straightforward_sweep"];
    // Zero makes printTable leave out the SSE2 line.
    t.sse2One = target == SweepTarget::Avx2 ? secondsPerRun["fast_sweep/1/0"] : 0.0;
    t.fastOne = secondsPerRun["fast_sweep/1/1"];
    t.fastAll = secondsPerRun["fast_sweep/" + std::to_string(machineWorkers) + "/1"];
    t.plainSum = secondsPerRun["plain_sum"];
    // A filter can leave these at zero; the plain sum may be missing, as printTable then shows a
    // ratio of 0.0.
    if (t.reference > 0 && t.fastOne > 0 && t.fastAll > 0)
        printTable(rig, scenarioTitle(rig, false, target, machineWorkers), target, machineWorkers, t, identical, memory);
    benchmark::Shutdown();
    return 0;
}
