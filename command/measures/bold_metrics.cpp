// The image-quality metrics of one run over a mask.
#include "command/measures/bold_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "command/measures/series_ranks.h"
#include "common/no_throw_vector.h"
#include "platform/worker_set.h"

namespace {

// Voxels of the grid per block: each block's per-volume sums are kept apart and added in block
// order, so that the sums of reals do not depend on how the blocks were shared out.
constexpr std::size_t kBlockVoxels = 4096;
constexpr double kTsnrSdFloor = 1e-3;       // a voxel whose sd (ddof 0) is at most this scores 0
constexpr double kOutlierProbability = 0.001;  // shared by the N volumes of a series
constexpr double kRobustSdDivisor = 1.349;  // interquartile range of a standard normal
constexpr double kDvarsScale = 1000.0;      // the masked values are scaled to this median
constexpr std::size_t kInt16Values = 65536;

struct Block {
    std::vector<std::int64_t> outliers;      // per volume: voxels whose value is an outlier there
    std::vector<double> unitSums;            // per volume: sum of the unit-length demeaned series
    std::vector<std::int64_t> diffSquares;   // per frame (volume t + 1 against t): sum of squared differences
    std::vector<double> standardised;        // per frame: sum of (difference / its predicted sd)^2
    double predictedSdSum = 0.0;             // of the voxels DVARS keeps, in the values' own scale
    std::int64_t dvarsVoxels = 0;
    bool zeroPredictedSd = false;
};

struct Worker {
    RankScratch ranks;
    std::vector<std::uint64_t> tally;  // of the masked values, offset by 32768
    bool ready = false;                // its memory was had
};

struct Job {
    const VtcVolume* volume;
    const std::uint8_t* mask;
    std::size_t voxels, nt, blocks;
    int workers;
    double outlierFactor;  // the MAD times this is the outlier limit
    const std::vector<std::size_t>* firstMasked;  // per block: masked voxels before it
    std::vector<Block>* blockSums;
    std::vector<Worker>* scratch;
    std::vector<double>* tsnr;  // per masked voxel
    std::vector<double>* mean;
};

void measureVoxel(const Job& job, Worker& w, Block& block, const std::int16_t* s, std::size_t slot) {
    const std::size_t nt = job.nt;
    std::int64_t sum = 0;
    std::int16_t lowest = s[0], highest = s[0];
    for (std::size_t t = 0; t < nt; ++t) {
        sum += s[t];
        lowest = std::min(lowest, s[t]);
        highest = std::max(highest, s[t]);
    }
    const double mean = double(sum) / double(nt);
    // The sums of squares and lagged products are chains of dependent additions; counting the
    // values for their ranks fits in beside them.
    const bool counted = rankedByCounting(lowest, highest, nt);
    std::uint32_t* counts = w.ranks.counts.data();
    double squares = 0.0, lagged = 0.0;
    double d = s[0] - mean;
    for (std::size_t t = 0; t + 1 < nt; ++t) {
        const double next = s[t + 1] - mean;
        squares += d * d;
        lagged += d * next;
        d = next;
        if (counted) ++counts[std::size_t(s[t] - lowest)];
    }
    squares += d * d;
    if (counted) ++counts[std::size_t(s[nt - 1] - lowest)];
    const double sd = std::sqrt(squares / double(nt));
    (*job.mean)[slot] = mean;
    (*job.tsnr)[slot] = sd > kTsnrSdFloor ? mean / sd : 0.0;

    const double length = std::sqrt(squares);
    if (length > 0.0) {
        const double scale = 1.0 / length;
        for (std::size_t t = 0; t < nt; ++t) block.unitSums[t] += (s[t] - mean) * scale;
    }

    SeriesRanks r;
    if (counted) rankCounts(counts, lowest, highest, nt, w.tally.data(), r);
    else rankBySorting(s, nt, w.ranks, w.tally.data(), r);
    const std::int32_t median2 = std::int32_t(r.lowMiddle) + r.highMiddle;
    const double mad = double(std::int64_t(r.lowDeviation) + r.highDeviation) / 4.0;
    if (mad > 0.0) {
        const double limit = job.outlierFactor * mad;
        for (std::size_t t = 0; t < nt; ++t)
            if (std::fabs(s[t] - double(median2) / 2.0) > limit) ++block.outliers[t];
    }

    // Quartiles by the lower of the two neighbouring ranks.
    const std::int64_t range = std::int64_t(r.upperQuartile) - r.lowerQuartile;
    if (nt < 3 || range <= 0) return;
    const double ar1 = lagged / squares;
    const double predicted = std::sqrt(2.0 * (1.0 - ar1)) * (double(range) / kRobustSdDivisor);
    ++block.dvarsVoxels;
    block.predictedSdSum += predicted;
    if (!(predicted > 0.0)) block.zeroPredictedSd = true;
    const double inverse = 1.0 / predicted;
    for (std::size_t t = 0; t + 1 < nt; ++t) {
        const std::int64_t step = std::int64_t(s[t + 1]) - s[t];
        block.diffSquares[t] += step * step;
        const double z = double(step) * inverse;
        block.standardised[t] += z * z;
    }
}

void measureBlocks(void* context, int worker) {
    const Job& job = *static_cast<const Job*>(context);
    Worker& w = (*job.scratch)[std::size_t(worker)];
    if (std::size_t(worker) < job.blocks) {
        // Each worker sets up its own scratch, so that its pages are its own.
        if (!prepareRankScratch(w.ranks, job.nt) || !resizeNoThrow(w.tally, kInt16Values)) return;
    }
    w.ready = true;
    for (std::size_t b = std::size_t(worker); b < job.blocks; b += std::size_t(job.workers)) {
        Block& block = (*job.blockSums)[b];
        std::size_t slot = (*job.firstMasked)[b];
        const std::size_t end = std::min(job.voxels, (b + 1) * kBlockVoxels);
        for (std::size_t v = b * kBlockVoxels; v < end; ++v)
            if (job.mask[v] != 0) measureVoxel(job, w, block, job.volume->values.data() + v * job.nt, slot++);
    }
}

// numpy's median of a set (the mean of the two middle values of an even count); reorders `values`.
double medianOf(std::vector<double>& values) {
    const std::size_t n = values.size();
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(n / 2), values.end());
    const double upper = values[n / 2];
    if (n % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(n / 2));
    return (lower + upper) / 2.0;
}

// numpy's default percentile of sorted values: linear between the two neighbouring ranks.
double percentileOfSorted(const std::vector<double>& sorted, double q) {
    const double h = double(sorted.size() - 1) * q / 100.0;
    const std::size_t low = std::size_t(std::floor(h));
    if (low + 1 >= sorted.size()) return sorted.back();
    const double fraction = h - double(low);
    return sorted[low] + fraction * (sorted[low + 1] - sorted[low]);
}

// The median of every masked value, from their histogram.
double histogramMedian(const std::vector<std::uint64_t>& histogram, std::uint64_t count) {
    const std::uint64_t lowRank = (count - 1) / 2, highRank = count / 2;
    double low = 0.0, high = 0.0;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        const std::uint64_t next = seen + histogram[i];
        if (seen <= lowRank && lowRank < next) low = double(std::int64_t(i) - 32768);
        if (seen <= highRank && highRank < next) {
            high = double(std::int64_t(i) - 32768);
            break;
        }
        seen = next;
    }
    return (low + high) / 2.0;
}

void meanStatistics(std::vector<double>& means, MaskedMetrics& out) {
    const double n = double(means.size());
    double sum = 0.0;
    for (double m : means) sum += m;
    const double average = sum / n;
    double squares = 0.0;
    for (double m : means) squares += (m - average) * (m - average);
    std::sort(means.begin(), means.end());
    out.meanOfMean = definedMetric(average);
    out.sdOfMean = definedMetric(std::sqrt(squares / n));
    out.medianOfMean = definedMetric(percentileOfSorted(means, 50.0));
    out.p05OfMean = definedMetric(percentileOfSorted(means, 5.0));
    out.p95OfMean = definedMetric(percentileOfSorted(means, 95.0));
}

void dvarsMetrics(const std::vector<Block>& blocks, std::size_t nt, double median, MaskedMetrics& out) {
    std::string reason;
    std::int64_t voxels = 0;
    double predictedSum = 0.0;
    bool zero = false;
    for (const Block& b : blocks) {
        voxels += b.dvarsVoxels;
        predictedSum += b.predictedSdSum;
        zero = zero || b.zeroPredictedSd;
    }
    if (nt < 3) reason = "DVARS needs at least 3 volumes";
    else if (!(median > 0.0)) reason = "the median of the masked values is not above 0";
    else if (voxels == 0) reason = "no voxel of the mask varies between its 25th and 75th percentile";
    if (!reason.empty()) {
        out.dvarsNstd = out.dvarsStd = out.dvarsVstd = undefinedMetric(reason);
        return;
    }
    const double scale = kDvarsScale / median;
    const double n = double(voxels);
    const double predictedMean = scale * predictedSum / n;
    double nstd = 0.0, std = 0.0, vstd = 0.0;
    for (std::size_t t = 0; t + 1 < nt; ++t) {
        std::int64_t squares = 0;
        double standardised = 0.0;
        for (const Block& b : blocks) {
            squares += b.diffSquares[t];
            standardised += b.standardised[t];
        }
        const double frame = scale * std::sqrt(double(squares) / n);
        nstd += frame;
        std += frame / predictedMean;
        vstd += std::sqrt(standardised / n);
    }
    const double frames = double(nt - 1);
    out.dvarsNstd = definedMetric(nstd / frames);
    out.dvarsStd = predictedMean > 0.0 ? definedMetric(std / frames)
                                       : undefinedMetric("the predicted sd of the differences is 0");
    out.dvarsVstd = !zero ? definedMetric(vstd / frames)
                          : undefinedMetric("the predicted sd of a voxel's differences is 0");
}

}  // namespace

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
        if (middle == low || middle == high) break;
        if (0.5 * std::erfc(middle / std::sqrt(2.0)) > p) low = middle;
        else high = middle;
    }
    return 0.5 * (low + high);
}

bool measureMaskedMetrics(const VtcVolume& volume, const std::vector<std::uint8_t>& mask, WorkerSet& set,
                          MaskedMetrics& out) {
    out = MaskedMetrics();
    const std::size_t voxels = std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz);
    const std::size_t nt = std::size_t(volume.nt > 0 ? volume.nt : 0);
    if (mask.size() != voxels || volume.values.size() != voxels * nt) return false;
    const std::size_t blocks = (voxels + kBlockVoxels - 1) / kBlockVoxels;
    std::vector<std::size_t> firstMasked;
    if (!resizeNoThrow(firstMasked, blocks)) return false;
    std::size_t masked = 0;
    for (std::size_t v = 0; v < voxels; ++v) {
        if (v % kBlockVoxels == 0) firstMasked[v / kBlockVoxels] = masked;
        masked += mask[v] != 0 ? 1 : 0;
    }
    out.voxels = std::int64_t(masked);
    std::string empty = masked == 0 ? "the mask holds no voxel" : nt == 0 ? "the series has no volume" : "";
    if (!empty.empty()) {
        out.tsnr = out.aor = out.dvarsNstd = out.dvarsStd = out.dvarsVstd = out.gcor = undefinedMetric(empty);
        out.meanOfMean = out.medianOfMean = out.sdOfMean = out.p05OfMean = out.p95OfMean = undefinedMetric(empty);
        return true;
    }
    const int workers = workerSetSize(set);
    std::vector<Block> blockSums;
    std::vector<Worker> scratch;
    std::vector<double> tsnr, means;
    if (!resizeNoThrow(blockSums, blocks) || !resizeNoThrow(scratch, std::size_t(workers)) ||
        !resizeNoThrow(tsnr, masked) || !resizeNoThrow(means, masked))
        return false;
    for (Block& b : blockSums)
        if (!resizeNoThrow(b.outliers, nt) || !resizeNoThrow(b.unitSums, nt) || !resizeNoThrow(b.diffSquares, nt) ||
            !resizeNoThrow(b.standardised, nt))
            return false;
    const double factor = upperNormalQuantile(kOutlierProbability / double(nt)) * std::sqrt(std::acos(-1.0) / 2.0);
    Job job{&volume, mask.data(), voxels, nt, blocks, workers, factor, &firstMasked, &blockSums, &scratch, &tsnr, &means};
    runOnWorkerSet(set, &measureBlocks, &job);
    for (const Worker& w : scratch)
        if (!w.ready) return false;

    const double n = double(masked);
    out.tsnr = definedMetric(medianOf(tsnr));
    if (nt < 5) {
        out.aor = undefinedMetric("the outlier count needs at least 5 volumes");
    } else {
        double fractions = 0.0;
        for (std::size_t t = 0; t < nt; ++t) {
            std::int64_t count = 0;
            for (const Block& b : blockSums) count += b.outliers[t];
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
            for (const Block& b : blockSums) sum += b.unitSums[t];
            gcor += (sum / n) * (sum / n);
        }
        out.gcor = definedMetric(gcor);
    }
    std::vector<std::uint64_t> histogram;
    if (!resizeNoThrow(histogram, kInt16Values)) return false;
    for (const Worker& w : scratch)
        for (std::size_t i = 0; i < w.tally.size(); ++i) histogram[i] += w.tally[i];
    dvarsMetrics(blockSums, nt, histogramMedian(histogram, std::uint64_t(masked) * nt), out);
    meanStatistics(means, out);
    return true;
}

std::vector<double> globalSignal(const VtcVolume& volume, std::int32_t volumes) {
    const std::size_t voxels = std::size_t(volume.nx) * std::size_t(volume.ny) * std::size_t(volume.nz);
    const std::size_t nt = std::size_t(volume.nt > 0 ? volume.nt : 0);
    const std::size_t window = std::min(nt, std::size_t(volumes > 0 ? volumes : 0));
    std::vector<std::int64_t> sums;
    std::vector<double> signal;
    if (voxels == 0 || !resizeNoThrow(sums, window) || !resizeNoThrow(signal, window)) return {};
    for (std::size_t v = 0; v < voxels; ++v) {
        const std::int16_t* s = volume.values.data() + v * nt;
        for (std::size_t t = 0; t < window; ++t) sums[t] += s[t];
    }
    for (std::size_t t = 0; t < window; ++t) signal[t] = double(sums[t]) / double(voxels);
    return signal;
}

Metric leadingNonSteadyVolumes(const std::vector<double>& signal) {
    if (signal.empty()) return undefinedMetric("the series has no volume");
    std::vector<double> sorted = signal;
    const double median = medianOf(sorted);
    std::vector<double> distance;
    for (double x : signal) distance.push_back(std::fabs(x - median));
    sorted = distance;
    const double mad = medianOf(sorted);
    if (mad == 0.0) return definedMetric(0.0);
    std::int64_t leading = 0;
    for (double d : distance) {
        if (!(0.6745 * d / mad > 3.5)) break;
        ++leading;
    }
    return definedMetric(double(leading));
}
