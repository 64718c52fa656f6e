// The image-quality metrics of one loaded run over the voxels the plug-in assesses: the time of
// one pass on 1 worker and on all of them, and every metric's bits (to set two builds side by side).
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "command/measures/bold_metrics.h"
#include "command/measures/data_pass.h"
#include "nifti/vtc_loader.h"
#include "platform/worker_set.h"

namespace {

// Copies the value's bytes into an integer, so that two builds can be compared exactly: 1.0 shows
// as 3ff0000000000000, and 0.0 and -0.0 differ. A metric that is not defined shows its reason in
// place of the word, with the value still printed.
void printMetric(const char* name, const Metric& m) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &m.value, sizeof bits);
    std::printf("%-14s %s %.17g %016" PRIx64 "\n", name, m.defined ? "defined" : m.reason.c_str(), m.value, bits);
}

Usage metricsTableUsage() {
    Usage u;
    u.program = "metrics_table";
    u.synopsis = "FILE [options]";
    u.description =
        "The image-quality metrics of one NIfTI run over the voxels the plug-in assesses, timed on one worker\n"
        "and on every processor (the fastest of --repeat passes), then each metric with its bits.";
    u.argumentName = "FILE";
    u.argumentHelp = "a .nii or .nii.gz run";
    u.options = {integerOption("repeat", "N", 1, 1000, "passes of each row; the fastest is shown (default 5)")};
    return u;
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage = metricsTableUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    // A result of 0 or more means the command line has been dealt with and is the exit status; a
    // negative one means carry on.
    if (answered >= 0) return answered;
    if (line.arguments().size() != 1) {
        std::fprintf(stderr, "metrics_table: give one run's file, once (metrics_table --help lists the options)\n");
        return 2;
    }
    const int repeats = int(line.integer("repeat", 5));
    VtcVolume volume;
    std::string error;
    if (!loadNiftiVtc(line.arguments().front(), volume, error)) {
        std::fprintf(stderr, "metrics_table: %s\n", error.c_str());
        return 1;
    }
    // Both sets are started before the first timed pass, so starting workers is in neither row.
    WorkerSet all{};
    startWorkerSet(all, availableProcessorCount());
    WorkerSet one{};
    startWorkerSet(one, 1);
    DataPass pass;
    // The assessed voxels are chosen once, untimed, and both rows measure the same ones.
    if (!passOverData(volume, false, all, pass)) return 1;
    MaskedMetrics m;
    // Each pass writes its results into m, so the metrics printed below are those of the last pass
    // on the full set.
    for (WorkerSet* set : {&one, &all}) {
        double best = 0.0;
        for (int r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            if (!measureMaskedMetrics(volume, pass.assessed, *set, m)) return 1;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The r == 0 test lets the first pass replace the starting 0.0, which no real time
            // would beat.
            if (r == 0 || s < best) best = s;
        }
        std::printf("%2d workers: %.4f s (fastest of %d), %" PRId64 " voxels\n", workerSetSize(*set), best, repeats,
                    m.voxels);
    }
    // The order of the names is fixed, so the outputs of two builds line up row by row.
    printMetric("tsnr", m.tsnr);
    printMetric("aor", m.aor);
    printMetric("dvars_nstd", m.dvarsNstd);
    printMetric("dvars_std", m.dvarsStd);
    printMetric("dvars_vstd", m.dvarsVstd);
    printMetric("gcor", m.gcor);
    printMetric("tmean_mean", m.meanOfMean);
    printMetric("tmean_median", m.medianOfMean);
    printMetric("tmean_sd", m.sdOfMean);
    printMetric("tmean_p05", m.p05OfMean);
    printMetric("tmean_p95", m.p95OfMean);
    endWorkerSet(one);
    endWorkerSet(all);
    return 0;
}
