// The few numbers of a run that a researcher compares across runs.
#include "standin/run_summary.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "standin/host_model.h"
#include "standin/json_text.h"

namespace {

// Reduces a run to a few comparable numbers and writes them as JSON. summarizeRun takes the grid
// and maps from the model, uses the caller's temporal mean to choose bright voxels, and adds count
// totals when counts were read. The haveTsnr and haveCounts flags travel with the numbers, so
// runSummaryJson can write null for a value that was not available instead of a misleading 0.
bool isTsnrMap(const std::string& name) { return name == "TSNR" || name.rfind("TSNR of ", 0) == 0; }

std::string jsonDouble(double value) {
    // JSON has no literals for these values, so they become quoted strings.
    if (!std::isfinite(value)) return std::isnan(value) ? "\"NaN\"" : value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    char text[64];
    // to_chars ignores the locale, so the decimal separator is always a point, and it gives the
    // shortest text that reads back as the same double. It adds no terminating zero, hence the end
    // pointer below.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

RunSummary summarizeRun(const HostModel& model, const std::vector<float>& mean, const VolumeCounts* counts,
                        std::int32_t droppedVolumes, bool completed) {
    RunSummary s;
    const VtcVolume& g = model.geometry();
    s.dims[0] = g.nx, s.dims[1] = g.ny, s.dims[2] = g.nz, s.dims[3] = g.nt;
    s.droppedVolumes = droppedVolumes;
    s.completed = completed;
    // Strictly above 100: a mean of exactly 100 is not bright, and a NaN mean fails the comparison
    // too. The median below uses the same limit.
    for (float m : mean) s.brightVoxels += m > 100.0f ? 1 : 0;
    for (const auto& map : model.maps()) {
        // The size test guards the shared index v below. The first map that passes is the one
        // used, as the loop then breaks even if it yielded no values.
        if (!isTsnrMap(map->name) || map->values.size() != mean.size()) continue;
        std::vector<float> values;
        // NaN has to be left out, because it breaks the ordering that nth_element relies on.
        for (std::size_t v = 0; v < mean.size(); ++v)
            if (mean[v] > 100.0f && !std::isnan(map->values[v])) values.push_back(map->values[v]);
        if (!values.empty()) {
            const std::size_t half = values.size() / 2;
            // Partial sorting is enough for a median. For 10, 40, 20, 30, half is 2 and the
            // element placed there is 30.
            std::nth_element(values.begin(), values.begin() + half, values.end());
            double upper = values[half];
            if (values.size() % 2 == 1) {
                s.medianTsnr = upper;
            } else {
                // Everything before half is now no larger than upper, so the maximum there is the
                // lower middle value: 20 in that example, for a median of 25.
                double lower = *std::max_element(values.begin(), values.begin() + half);
                s.medianTsnr = (lower + upper) / 2.0;
            }
            s.haveTsnr = true;
        }
        break;
    }
    if (counts != nullptr) {
        s.haveCounts = true;
        // Outliers count volumes, spikes are summed: per-volume counts of 0, 3, 1 would add 2 here
        // but 4 to totalSpikes.
        for (int c : counts->outliers) s.volumesWithOutliers += c > 0 ? 1 : 0;
        for (int c : counts->spikes) s.totalSpikes += c;
    }
    return s;
}

std::string runSummaryJson(const RunSummary& s) {
    return "{\"dims\":[" + jsonInt(s.dims[0]) + "," + jsonInt(s.dims[1]) + "," + jsonInt(s.dims[2]) + "," +
           jsonInt(s.dims[3]) + "],\"droppedVolumes\":" + jsonInt(s.droppedVolumes) +
           ",\"brightVoxels\":" + jsonInt(s.brightVoxels) +
           ",\"medianTsnr\":" + (s.haveTsnr ? jsonDouble(s.medianTsnr) : "null") +
           ",\"volumesWithOutliers\":" + (s.haveCounts ? jsonInt(s.volumesWithOutliers) : "null") +
           ",\"totalSpikes\":" + (s.haveCounts ? jsonInt(s.totalSpikes) : "null") +
           ",\"completed\":" + jsonBool(s.completed) + "}";
}
