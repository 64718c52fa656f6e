// The few numbers of a run that a researcher compares across runs.
#include "command/measures/run_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "hostlib/host_model.h"
#include "common/json_text.h"
#include "common/no_throw_vector.h"
#include "common/decimal_text.h"

namespace {

// Condenses one run into a flat record and renders it as text. summarizeRun resets the record,
// fills it from the model's geometry and the per-volume measures, then picks a TSNR map and passes
// it with the mask to finiteMedian. The flags it sets later decide whether runSummaryJson writes a
// number or null, so a missing value is not mistaken for a measured zero.
bool isTsnrMap(const std::string& name) { return name == "TSNR" || name.rfind("TSNR of ", 0) == 0; }

// NaN in the two means stands for no value and becomes null; an infinity still goes through
// jsonDouble as quoted text.
std::string jsonNumberOrNull(double value) { return std::isnan(value) ? "null" : jsonDouble(value); }

}  // namespace

// 17 volumes give 16 / 4.1231 = 3.88 and 18 give 17 / 4.2426 = 4.007, so a threshold of 4 needs at
// least 18 volumes.
double largestPossibleZ(std::int32_t volumes) {
    if (volumes < 1) return 0.0;
    const double n = volumes;
    return (n - 1.0) / std::sqrt(n);
}

std::string thresholdOutOfReachNote(const RunSummary& s) {
    if (!s.thresholdOutOfReach) return {};
    return "with " + std::to_string(s.dims[3]) + " volume" + (s.dims[3] == 1 ? "" : "s") +
           " no z-score can pass MAX_DEVIATION " + shortestDecimal(s.maxDeviation) + " (the largest possible is (N - 1) / " +
           "sqrt(N) = " + fixedDecimal(s.largestPossibleZ, 4) +
           "), so no volume can have outliers or spikes: the threshold is out of reach";
}

// JSON has no literal for NaN or infinity, so a reader of these fields must accept a string as
// well as a number.
std::string jsonDouble(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    return shortestDecimal(value);
}

bool summarizeRun(const HostModel& model, const std::vector<std::uint8_t>& assessed, const VolumeMeasures& volumes,
                  std::int32_t droppedVolumes, bool completed, float maxDeviation, RunSummary& s) {
    // The detrended TSNR fields are cleared here and not set below, so they have to be filled in
    // after this call.
    s = RunSummary();
    const VtcVolume& g = model.geometry();
    s.dims[0] = g.nx, s.dims[1] = g.ny, s.dims[2] = g.nz, s.dims[3] = g.nt;
    s.maxDeviation = maxDeviation;
    s.largestPossibleZ = largestPossibleZ(g.nt);
    // Equality is out of reach too: 16 volumes give 15 / 4 = 3.75, which cannot pass a threshold
    // of 3.75.
    s.thresholdOutOfReach = s.largestPossibleZ <= static_cast<double>(maxDeviation);
    s.droppedVolumes = droppedVolumes;
    s.completed = completed;
    s.brightVoxels = volumes.assessedVoxels;
    if (volumes.haveCounts) {
        s.haveCounts = true;
        for (int c : volumes.outliers) s.volumesWithOutliers += c > 0 ? 1 : 0;
        for (int c : volumes.spikes) s.totalSpikes += c;
        s.censoring = volumes.censoring;
        s.censoredVolumes = volumes.censored;
    }
    s.meanOutlierFraction = meanOutlierFraction(volumes);
    s.meanDvars = meanDvars(volumes);
    const std::size_t voxels = std::size_t(g.nx) * std::size_t(g.ny) * std::size_t(g.nz);
    const HostMap* tsnr = nullptr;
    for (const auto& map : model.maps()) {
        if (!isTsnrMap(map->name) || map->values.size() != voxels) continue;
        tsnr = map.get();
        break;
    }
    // Having no usable map is not a failure. Checking the mask's size here also keeps finiteMedian
    // from returning false for a mismatch, which the caller would take for a lack of memory.
    if (tsnr == nullptr || assessed.size() != voxels) return true;
    s.haveTsnrMap = true;
    if (!finiteMedian(tsnr->values, assessed, volumes.assessedVoxels, s.medianTsnr, s.tsnrVoxels, s.tsnrLeftOut))
        return false;
    s.haveTsnr = s.tsnrVoxels > 0;
    return true;
}

bool finiteMedian(const std::vector<float>& map, const std::vector<std::uint8_t>& assessed, std::int64_t assessedVoxels,
                  double& median, std::int64_t& used, std::int64_t& leftOut) {
    median = 0.0, used = 0, leftOut = 0;
    std::vector<float> values;
    // Room is reserved once, with a negative count taken as 0, so that push_back below never has
    // to reallocate.
    if (map.size() != assessed.size() || !reserveNoThrow(values, std::size_t(std::max<std::int64_t>(assessedVoxels, 0))))
        return false;
    for (std::size_t v = 0; v < map.size(); ++v) {
        if (assessed[v] == 0) continue;
        if (!std::isfinite(map[v])) {
            ++leftOut;
        } else if (values.size() < values.capacity()) {
            values.push_back(map[v]);
        }
    }
    used = std::int64_t(values.size());
    if (values.empty()) return true;
    const std::size_t half = values.size() / 2;
    // Afterwards nothing before `half` is larger than the value at it, so the lower middle is the
    // maximum of that front part. For {7, 1, 5, 3}, `half` is 2, upper is 5, the front holds 1 and
    // 3, and the median is (3 + 5) / 2 = 4.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(half), values.end());
    const double upper = values[half];
    if (values.size() % 2 == 1) {
        median = upper;
    } else {
        const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(half));
        median = (lower + upper) / 2.0;
    }
    return true;
}

std::string runSummaryJson(const RunSummary& s) {
    return "{\"dims\":[" + jsonInt(s.dims[0]) + "," + jsonInt(s.dims[1]) + "," + jsonInt(s.dims[2]) + "," +
           jsonInt(s.dims[3]) + "],\"droppedVolumes\":" + jsonInt(s.droppedVolumes) +
           ",\"brightVoxels\":" + jsonInt(s.brightVoxels) +
           ",\"medianTsnr\":" + (s.haveTsnr ? jsonDouble(s.medianTsnr) : "null") +
           ",\"tsnrVoxels\":" + jsonInt(s.tsnrVoxels) + ",\"tsnrLeftOut\":" + jsonInt(s.tsnrLeftOut) +
           ",\"medianTsnrDetrended\":" + (s.haveTsnrDetrended ? jsonDouble(s.medianTsnrDetrended) : "null") +
           ",\"detrendOrder\":" + (s.haveTsnrDetrended ? jsonInt(s.detrendOrder) : "null") +
           ",\"volumesWithOutliers\":" + (s.haveCounts ? jsonInt(s.volumesWithOutliers) : "null") +
           ",\"totalSpikes\":" + (s.haveCounts ? jsonInt(s.totalSpikes) : "null") +
           ",\"meanOutlierFraction\":" + jsonNumberOrNull(s.meanOutlierFraction) +
           ",\"meanDvars\":" + jsonNumberOrNull(s.meanDvars) +
           ",\"censoredVolumes\":" + (s.censoring ? jsonInt(s.censoredVolumes) : "null") +
           ",\"largestPossibleZ\":" + jsonDouble(s.largestPossibleZ) +
           ",\"thresholdOutOfReach\":" + jsonBool(s.thresholdOutOfReach) +
           ",\"completed\":" + jsonBool(s.completed) + "}";
}
