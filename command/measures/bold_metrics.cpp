// The image-quality metrics of one run over a mask.
#include "command/measures/bold_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "command/measures/voxel_metrics.h"
#include "common/no_throw_vector.h"

namespace {

// The probability is split evenly over the volumes before the quantile is taken, so the limit
// rises with the length of the series: 100 volumes leave 0.00001 for each.
constexpr double kOutlierProbability = 0.001;  // shared by the N volumes of a series
constexpr double kDvarsScale = 1000.0;         // the masked values are scaled to this median

// numpy's median of a set (the mean of the two middle values of an even count); reorders `values`.
double medianOf(std::vector<double>& values) {
    // The set must hold at least one value, since `values[n / 2]` is read even when n is 0.
    // Callers that can meet an empty series turn it away first.
    const std::size_t n = values.size();
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(n / 2), values.end());
    const double upper = values[n / 2];
    if (n % 2 == 1) return upper;
    // After the selection nothing in front of position n / 2 is greater than `upper`, so the
    // largest of that part is the lower middle value. For {4, 1, 3, 2} the upper is 3, the front
    // part holds 1 and 2, and the median is 2.5.
    const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(n / 2));
    return (lower + upper) / 2.0;
}

// numpy's default percentile (linear between the two neighbouring ranks) by selection: the
// calls come in ascending q, and the ranks below `from` are those an earlier call put below its
// own, so each selection looks only above them.
double percentileBySelection(std::vector<double>& values, std::size_t& from, double q) {
    const std::size_t n = values.size();
    // The rank is fractional and counts from 0: 11 values at q = 5 give h = 0.5, so the result
    // lies halfway between the smallest and the second smallest. An empty set would wrap n - 1
    // around.
    const double h = double(n - 1) * q / 100.0;
    const std::size_t low = std::size_t(std::floor(h));
    const auto at = values.begin();
    // The search starts at `from`, not after it, because two percentiles of a small set can fall
    // on the same rank. A q lower than that of the call before would put `low` in front of the
    // searched range.
    std::nth_element(at + std::ptrdiff_t(from), at + std::ptrdiff_t(low), values.end());
    from = low;
    // The last rank has no neighbour above it to interpolate towards, which is the case for a
    // single value.
    if (low + 1 >= n) return values[low];
    const double lower = values[low];
    // The selection leaves nothing smaller than `lower` behind position `low`, so the minimum of
    // that tail is the next rank and no second selection is needed.
    const double upper = *std::min_element(at + std::ptrdiff_t(low + 1), values.end());
    const double fraction = h - double(low);
    return lower + fraction * (upper - lower);
}

// The median of every masked value, from their histogram.
double histogramMedian(const std::vector<std::uint64_t>& histogram, std::uint64_t count) {
    // The two middle ranks, counted from 0, coincide for an odd count: 5 values give 2 and 2, 4
    // values give 1 and 2. A count of 0 would wrap around, so the caller returns before this for
    // an empty mask or series.
    const std::uint64_t lowRank = (count - 1) / 2, highRank = count / 2;
    double low = 0.0, high = 0.0;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        const std::uint64_t next = seen + histogram[i];
        // Bin i counts the value i - 32768. The index is made signed first, so that the bins of
        // negative values do not wrap.
        if (seen <= lowRank && lowRank < next) low = double(std::int64_t(i) - 32768);
        if (seen <= highRank && highRank < next) {
            high = double(std::int64_t(i) - 32768);
            // Stopping here is sound because `highRank` is not below `lowRank`: `low` was set in
            // this bin or an earlier one.
            break;
        }
        seen = next;
    }
    return (low + high) / 2.0;
}

void meanStatistics(std::vector<double>& means, MaskedMetrics& out) {
    const double n = double(means.size());
    double sum = 0.0;
    // The sums come before the percentiles because the selections reorder `means`, and a sum of
    // doubles can round differently in another order.
    for (double m : means) sum += m;
    const double average = sum / n;
    double squares = 0.0;
    for (double m : means) squares += (m - average) * (m - average);
    out.meanOfMean = definedMetric(average);
    out.sdOfMean = definedMetric(std::sqrt(squares / n));
    // One `from` is carried through the three calls, which therefore have to stay in ascending
    // order of percentile.
    std::size_t from = 0;
    out.p05OfMean = definedMetric(percentileBySelection(means, from, 5.0));
    out.medianOfMean = definedMetric(percentileBySelection(means, from, 50.0));
    out.p95OfMean = definedMetric(percentileBySelection(means, from, 95.0));
}

// The three series are averaged over the nt - 1 differences between neighbouring volumes. Voxel
// counts and sums are gathered from all blocks first, because each frame is divided by the total
// and not by a block's own count.
void dvarsMetrics(const std::vector<MetricBlock>& blocks, std::size_t nt, double median, MaskedMetrics& out) {
    std::string reason;
    std::int64_t voxels = 0;
    double predictedSum = 0.0;
    bool zero = false;
    for (const MetricBlock& b : blocks) {
        voxels += b.dvarsVoxels;
        predictedSum += b.predictedSdSum;
        zero = zero || b.zeroPredictedSd;
    }
    // The first reason that applies is the one reported, and it goes to all three metrics. Passing
    // these tests also guarantees that the divisions by `median`, `n` and the frame count below
    // are not by 0.
    if (nt < 3) reason = "DVARS needs at least 3 volumes";
    else if (!(median > 0.0)) reason = "the median of the masked values is not above 0";
    else if (voxels == 0) reason = "no voxel of the mask varies between its 25th and 75th percentile";
    if (!reason.empty()) {
        out.dvarsNstd = out.dvarsStd = out.dvarsVstd = undefinedMetric(reason);
        return;
    }
    // A median of 500 gives a scale of 2, so a root mean square difference of 3 is reported as 6.
    const double scale = kDvarsScale / median;
    const double n = double(voxels);
    const double predictedMean = scale * predictedSum / n;
    double nstd = 0.0, std = 0.0, vstd = 0.0;
    for (std::size_t t = 0; t + 1 < nt; ++t) {
        // The squared differences are added as whole numbers, so rounding starts only at the
        // conversion to double.
        std::int64_t squares = 0;
        double standardised = 0.0;
        for (const MetricBlock& b : blocks) {
            squares += std::int64_t(b.diffSquares[t]);
            standardised += b.standardised[t];
        }
        const double frame = scale * std::sqrt(double(squares) / n);
        nstd += frame;
        // Both sides carry `scale`, so this ratio does not depend on the median. With a predicted
        // mean of 0 the quotient is not usable, but the sum is then dropped below in favour of the
        // undefined metric.
        std += frame / predictedMean;
        vstd += std::sqrt(standardised / n);
    }
    const double frames = double(nt - 1);
    out.dvarsNstd = definedMetric(nstd / frames);
    out.dvarsStd = predictedMean > 0.0 ? definedMetric(std / frames)
                                       : undefinedMetric("the predicted sd of the differences is 0");
    // One voxel with a predicted sd of 0 in one block is enough to leave this metric undefined,
    // while the other two are still reported.
    out.dvarsVstd = !zero ? definedMetric(vstd / frames)
                          : undefinedMetric("the predicted sd of a voxel's differences is 0");
}

}  // namespace

// An infinite or NaN value becomes an undefined metric with the value 0, so callers can pass a
// quotient or root without testing it first.
Metric definedMetric(double value) {
    Metric m;
    m.defined = std::isfinite(value);
    m.value = m.defined ? value : 0.0;
    if (!m.defined) m.reason = "not a finite number";
    return m;
}

Metric undefinedMetric(const std::string& reason) {
    Metric m;
    m.reason = reason;
    return m;
}

double upperNormalQuantile(double p) {
    // Bisection on the upper tail 0.5 erfc(z / sqrt 2), which falls as z grows, down to adjacent doubles.
    double low = -40.0, high = 40.0;
    for (int i = 0; i < 200; ++i) {
        const double middle = 0.5 * (low + high);
        // Once `low` and `high` are adjacent doubles their midpoint rounds to one of them and the
        // interval can shrink no further. The 200 rounds are only an upper bound.
        if (middle == low || middle == high) break;
        // A tail still larger than p means that z is too small, so the lower end moves up.
        if (0.5 * std::erfc(middle / std::sqrt(2.0)) > p) low = middle;
        else high = middle;
    }
    return 0.5 * (low + high);
}

bool measureMaskedMetrics(const VtcVolume& volume, const std::vector<std::uint8_t>& mask, WorkerSet& set,
                          MaskedMetrics& out) {
    out = MaskedMetrics();
    const std::size_t voxels = std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz);
    // A negative count is taken as 0, since the cast alone would turn it into a huge size.
    const std::size_t nt = std::size_t(volume.nt > 0 ? volume.nt : 0);
    if (mask.size() != voxels || volume.values.size() != voxels * nt) return false;
    const std::size_t masked = std::size_t(std::count_if(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; }));
    out.voxels = std::int64_t(masked);
    // An empty mask or series is a valid answer, with every metric undefined and the result true.
    // Returning here also keeps the medians from an empty set and the division by `nt` below from
    // a 0.
    std::string empty = masked == 0 ? "the mask holds no voxel" : nt == 0 ? "the series has no volume" : "";
    if (!empty.empty()) {
        out.tsnr = out.aor = out.dvarsNstd = out.dvarsStd = out.dvarsVstd = out.gcor = undefinedMetric(empty);
        out.meanOfMean = out.medianOfMean = out.sdOfMean = out.p05OfMean = out.p95OfMean = undefinedMetric(empty);
        return true;
    }
    // sqrt(pi / 2) is about 1.2533. For 100 volumes the quantile of 0.00001 is about 4.265, which
    // makes the factor about 5.345.
    const double factor = upperNormalQuantile(kOutlierProbability / double(nt)) * std::sqrt(std::acos(-1.0) / 2.0);
    VoxelMetrics voxelSums;
    if (!measureVoxels(volume, mask, factor, set, voxelSums)) return false;
    const std::vector<MetricBlock>& blockSums = voxelSums.blocks;

    const double n = double(masked);
    // This reorders `voxelSums.tsnr`, which afterwards no longer follows the order of the voxels.
    out.tsnr = definedMetric(medianOf(voxelSums.tsnr));
    if (nt < 5) {
        out.aor = undefinedMetric("the outlier count needs at least 5 volumes");
    } else {
        double fractions = 0.0;
        for (std::size_t t = 0; t < nt; ++t) {
            std::int64_t count = 0;
            for (const MetricBlock& b : blockSums) count += b.outliers[t];
            // Each volume contributes its own fraction: 3 outliers among 10 voxels in one of 5
            // volumes, and none elsewhere, give 0.3 / 5 = 0.06.
            fractions += double(count) / n;
        }
        out.aor = definedMetric(fractions / double(nt));
    }
    if (nt < 2) {
        out.gcor = undefinedMetric("the global correlation needs at least 2 volumes");
    } else {
        double gcor = 0.0;
        for (std::size_t t = 0; t < nt; ++t) {
            double sum = 0.0;
            for (const MetricBlock& b : blockSums) sum += b.unitSums[t];
            // Squaring the mean over voxels and adding over volumes equals averaging the products
            // of all pairs of unit series, each voxel with itself included. Two voxels with
            // opposite series cancel to 0, two with the same series give 1.
            gcor += (sum / n) * (sum / n);
        }
        out.gcor = definedMetric(gcor);
    }
    // The count has to be the number of values in the tally, masked voxels times volumes, or the
    // middle ranks would be looked for in the wrong bins.
    dvarsMetrics(blockSums, nt, histogramMedian(voxelSums.tally, std::uint64_t(masked) * nt), out);
    meanStatistics(voxelSums.mean, out);
    return true;
}

Metric leadingNonSteadyVolumes(const std::vector<double>& signal) {
    if (signal.empty()) return undefinedMetric("the series has no volume");
    // The median is taken on a copy because it reorders its input, and the count below needs the
    // volumes in time order.
    std::vector<double> sorted = signal;
    const double median = medianOf(sorted);
    std::vector<double> distance;
    for (double x : signal) distance.push_back(std::fabs(x - median));
    sorted = distance;
    const double mad = medianOf(sorted);
    // The MAD is 0 when more than half of the volumes equal the median, and the score below would
    // divide by it.
    if (mad == 0.0) return definedMetric(0.0);
    std::int64_t leading = 0;
    for (double d : distance) {
        // The count ends at the first volume within the limit, so later outliers are ignored. For
        // 130, 101, 100, 99, 100 the median is 100 and the MAD 1: the first volume scores 20.2,
        // the second 0.67, and the result is 1.
        if (!(0.6745 * d / mad > 3.5)) break;
        ++leading;
    }
    return definedMetric(double(leading));
}
