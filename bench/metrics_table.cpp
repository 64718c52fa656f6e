// The image-quality metrics of one loaded run over the voxels the plug-in assesses: the time of
// one pass on 1 worker and on all of them, and every metric's bits (to set two builds side by side).
//
//   metrics_table FILE.nii[.gz] [REPEATS]
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command/measures/bold_metrics.h"
#include "command/measures/data_pass.h"
#include "nifti/vtc_loader.h"
#include "platform/worker_set.h"

namespace {

void printMetric(const char* name, const Metric& m) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &m.value, sizeof bits);
    std::printf("%-14s %s %.17g %016" PRIx64 "\n", name, m.defined ? "defined" : m.reason.c_str(), m.value, bits);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: metrics_table FILE.nii[.gz] [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    VtcVolume volume;
    std::string error;
    if (!loadNiftiVtc(argv[1], volume, error)) {
        std::fprintf(stderr, "metrics_table: %s\n", error.c_str());
        return 1;
    }
    WorkerSet all{};
    startWorkerSet(all, availableProcessorCount());
    WorkerSet one{};
    startWorkerSet(one, 1);
    DataPass pass;
    if (!passOverData(volume, false, all, pass)) return 1;
    MaskedMetrics m;
    for (WorkerSet* set : {&one, &all}) {
        double best = 0.0;
        for (int r = 0; r < repeats; ++r) {
            const auto start = std::chrono::steady_clock::now();
            if (!measureMaskedMetrics(volume, pass.assessed, *set, m)) return 1;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (r == 0 || s < best) best = s;
        }
        std::printf("%2d workers: %.4f s (fastest of %d), %" PRId64 " voxels\n", workerSetSize(*set), best, repeats,
                    m.voxels);
    }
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
