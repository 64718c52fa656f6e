// The few numbers of a run that a researcher compares across runs.
#include "command/run_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "standin/host_model.h"
#include "standin/json_text.h"
#include "standin/no_throw_vector.h"
#include "stats/time_course_stats.h"

namespace {

// rfind from position 0 can match only at the start, which makes it a prefix test: "TSNR of run 1"
// passes, "Mean TSNR" does not.
bool isTsnrMap(const std::string& name) { return name == "TSNR" || name.rfind("TSNR of ", 0) == 0; }

// JSON has no number for NaN or the infinities, so they become quoted strings. to_chars ignores
// the locale and writes the shortest text that reads back as the same double, which fits well
// within 64 characters.
std::string jsonDouble(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

// The summary is reset first, so nothing of an earlier one survives. After false it is only partly
// filled and must not be used.
bool summarizeRun(const HostModel& model, const VolumeCounts* counts, std::int32_t droppedVolumes, bool completed,
                  RunSummary& s) {
    s = RunSummary();
    const VtcVolume& g = model.geometry();
    s.dims[0] = g.nx, s.dims[1] = g.ny, s.dims[2] = g.nz, s.dims[3] = g.nt;
    s.droppedVolumes = droppedVolumes;
    s.completed = completed;
    if (counts != nullptr) {
        s.haveCounts = true;
        // Outliers count volumes, spikes add up: 0, 3, 1 gives 2 as outliers and 4 as spikes.
        for (int c : counts->outliers) s.volumesWithOutliers += c > 0 ? 1 : 0;
        for (int c : counts->spikes) s.totalSpikes += c;
    }
    // Each factor is widened first, so the product is not computed in 32 bits.
    const std::size_t voxels = std::size_t(g.nx) * std::size_t(g.ny) * std::size_t(g.nz);
    const std::size_t nt = std::size_t(g.nt);
    const HostMap* tsnr = nullptr;
    for (const auto& map : model.maps()) {
        // A map of another size is passed over, because values[v] is read below for every assessed
        // voxel.
        if (!isTsnrMap(map->name) || map->values.size() != voxels) continue;
        tsnr = map.get();
        break;
    }
    // The plug-in's own series: every value as a float, its mean by the plug-in's rule.
    std::vector<float> series, values;
    if (!resizeNoThrow(series, nt)) return false;
    const std::int16_t* data = model.volume().values.data();
    for (std::size_t v = 0; v < voxels; ++v) {
        // A voxel's time points lie side by side: with nt = 100, voxel 3 has values 300 to 399.
        for (std::size_t t = 0; t < nt; ++t) series[t] = float(data[v * nt + t]);
        if (!isAssessedMean(timeCourseMean(g.nt, series.data()))) continue;
        ++s.brightVoxels;
        // Counted as bright already, so the median may rest on fewer voxels than brightVoxels
        // says.
        if (tsnr == nullptr || std::isnan(tsnr->values[v])) continue;
        // Room is reserved ahead, so push_back never has to allocate and throw.
        if (values.size() == values.capacity() && !reserveNoThrow(values, values.size() * 2 + 1024)) return false;
        values.push_back(tsnr->values[v]);
    }
    if (!values.empty()) {
        const std::size_t half = values.size() / 2;
        // For 5, 1, 3, 9, half is 2 and upper becomes 5; the largest value before it is 3, so the
        // median is 4.
        std::nth_element(values.begin(), values.begin() + half, values.end());
        double upper = values[half];
        if (values.size() % 2 == 1) {
            s.medianTsnr = upper;
        } else {
            double lower = *std::max_element(values.begin(), values.begin() + half);
            s.medianTsnr = (lower + upper) / 2.0;
        }
        s.haveTsnr = true;
    }
    return true;
}

// Missing values are written as null, so they cannot be taken for a measured 0.
std::string runSummaryJson(const RunSummary& s) {
    return "{\"dims\":[" + jsonInt(s.dims[0]) + "," + jsonInt(s.dims[1]) + "," + jsonInt(s.dims[2]) + "," +
           jsonInt(s.dims[3]) + "],\"droppedVolumes\":" + jsonInt(s.droppedVolumes) +
           ",\"brightVoxels\":" + jsonInt(s.brightVoxels) +
           ",\"medianTsnr\":" + (s.haveTsnr ? jsonDouble(s.medianTsnr) : "null") +
           ",\"volumesWithOutliers\":" + (s.haveCounts ? jsonInt(s.volumesWithOutliers) : "null") +
           ",\"totalSpikes\":" + (s.haveCounts ? jsonInt(s.totalSpikes) : "null") +
           ",\"completed\":" + jsonBool(s.completed) + "}";
}
