// Outliers per slice and volume: the table, and the flags from each slice's median and MAD.
#include "command/measures/slice_outliers.h"

#include <algorithm>
#include <cmath>

#include "common/decimal_text.h"

namespace {

// Turns outlier counts into fractions, flags the slice-volumes that stand out, and formats both as
// text. flagSliceSpikes goes over the data twice: first slice by slice for a threshold from the
// whole run, then volume by volume to compare. The median helper sorts its own copy, so the
// caller's fractions stay in volume order, and it needs at least one value.
double median(std::vector<double> values) {
    const std::size_t n = values.size();
    std::sort(values.begin(), values.end());
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

double sliceFraction(const SliceOutliers& s, std::int32_t t, std::int32_t z) {
    const std::int64_t assessed = s.assessed[std::size_t(z)];
    if (assessed == 0) return std::nan("");
    return double(s.outliers[std::size_t(t) * std::size_t(s.slices) + std::size_t(z)]) / double(assessed);
}

std::vector<SliceSpike> flagSliceSpikes(const SliceOutliers& s) {
    std::vector<SliceSpike> spikes;
    // Without volumes there is nothing to take a median of, and the helper would index an empty
    // vector.
    if (s.volumes <= 0) return spikes;
    // A slice without assessed voxels keeps NaN here; every comparison with NaN is false, so it is
    // never flagged.
    std::vector<double> threshold(std::size_t(s.slices), std::nan(""));
    std::vector<double> fractions(std::size_t(s.volumes));
    for (std::int32_t z = 0; z < s.slices; ++z) {
        if (s.assessed[std::size_t(z)] == 0) continue;
        for (std::int32_t t = 0; t < s.volumes; ++t) fractions[std::size_t(t)] = sliceFraction(s, t, z);
        const double middle = median(fractions);
        std::vector<double> deviations(fractions.size());
        for (std::size_t t = 0; t < fractions.size(); ++t) deviations[t] = std::fabs(fractions[t] - middle);
        // Fractions 0.01, 0.02, 0.02, 0.03 and 0.30 have median 0.02 and MAD 0.01, so the
        // threshold is 0.02 + 5 x 1.4826 x 0.01 = 0.094 and only 0.30 passes it.
        threshold[std::size_t(z)] = middle + kSliceSpikeMads * kMadToSd * median(deviations);
    }
    for (std::int32_t t = 0; t < s.volumes; ++t)
        for (std::int32_t z = 0; z < s.slices; ++z) {
            const double fraction = sliceFraction(s, t, z);
            // When the MAD is 0 the threshold is the median itself, and the floor and the minimum
            // count keep tiny rises from being flagged.
            if (fraction > threshold[std::size_t(z)] && fraction > kSliceSpikeFloor &&
                s.outliers[std::size_t(t) * std::size_t(s.slices) + std::size_t(z)] >= kSliceSpikeMinOutliers)
                spikes.push_back({t + 1, z});
        }
    return spikes;
}

std::string slicesTsvText(const SliceOutliers& s) {
    std::string text = "volume\tslice\tassessed\toutliers\toutlier_fraction\n";
    for (std::int32_t t = 0; t < s.volumes; ++t)
        for (std::int32_t z = 0; z < s.slices; ++z) {
            text += std::to_string(t + 1) + "\t" + std::to_string(z) + "\t" + std::to_string(s.assessed[std::size_t(z)]) +
                    "\t" + std::to_string(s.outliers[std::size_t(t) * std::size_t(s.slices) + std::size_t(z)]) + "\t" +
                    shortestDecimal(sliceFraction(s, t, z)) + "\n";
        }
    return text;
}

std::string sliceSpikesJson(const std::vector<SliceSpike>& spikes) {
    std::string out = "[";
    for (std::size_t i = 0; i < spikes.size(); ++i)
        out += (i > 0 ? ",[" : "[") + std::to_string(spikes[i].volume) + "," + std::to_string(spikes[i].slice) + "]";
    return out + "]";
}

std::string sliceSpikesText(const std::vector<SliceSpike>& spikes, std::size_t shown) {
    std::string out;
    for (std::size_t i = 0; i < spikes.size() && i < shown; ++i)
        out += (i > 0 ? ", (" : "(") + std::to_string(spikes[i].volume) + ", " + std::to_string(spikes[i].slice) + ")";
    // The size test also keeps the unsigned subtraction from wrapping.
    if (spikes.size() > shown) out += " and " + std::to_string(spikes.size() - shown) + " more";
    return out;
}
