// The image-quality metrics of one run over a mask, in the field's vocabulary where the definition
// is the field's, each a number or undefined with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nifti/vtc_volume.h"
#include "platform/worker_set.h"

struct Metric {
    bool defined = false;
    double value = 0.0;
    std::string reason;  // why it is undefined
};

Metric definedMetric(double value);
Metric undefinedMetric(const std::string& reason);

// What one pass over the masked voxels gives. Every metric is computed in double precision from
// the whole-number values the plug-in was handed.
struct MaskedMetrics {
    std::int64_t voxels = 0;  // in the mask
    Metric tsnr;       // median of mean / sd (ddof 0), 0 where sd <= 1e-3
    Metric aor;        // mean over volumes of the fraction of outliers by median and MAD
    Metric dvarsNstd;  // means over frames of the three DVARS series
    Metric dvarsStd;
    Metric dvarsVstd;
    Metric gcor;       // squared length of the mean unit-length demeaned series
    // The temporal mean over the mask: mean, median, sd (ddof 0), 5th and 95th percentile (linear).
    Metric meanOfMean, medianOfMean, sdOfMean, p05OfMean, p95OfMean;
};

// `mask` holds one byte per voxel in map order (x fastest), non-zero inside. The voxels are shared
// out among the workers of `workers` in fixed blocks summed in block order, so the result is the
// same for every number of workers. False when the memory for the pass cannot be had.
bool measureMaskedMetrics(const VtcVolume& volume, const std::vector<std::uint8_t>& mask, WorkerSet& workers,
                          MaskedMetrics& out);

// The volumes a search for non-steady-state volumes looks at: the first 50.
constexpr std::int32_t kNonSteadyStateWindow = 50;

// The leading volumes whose modified z-score (0.6745 |x - median| / MAD) is above 3.5; 0 when the
// MAD is 0; undefined without volumes.
Metric leadingNonSteadyVolumes(const std::vector<double>& signal);

// z with P(Z > z) = p for a standard normal Z, 0 < p < 1, to within a few units in the last place.
double upperNormalQuantile(double p);
