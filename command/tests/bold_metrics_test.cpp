// Tests of the image-quality metrics over a mask: hand-computed series for each definition, the
// reasons a metric is undefined, and the same bits for every number of workers.
#include "command/measures/bold_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "command/measures/voxel_metrics.h"

namespace {

// A VTC of nx voxels in a row, each series as given.
VtcVolume rowOf(const std::vector<std::vector<std::int16_t>>& series) {
    // The series are laid end to end, so value t of voxel k lands at k * nt + t, the order in
    // which referenceMetrics reads them. nt comes from the first series, so all the series given
    // must have the same length, or values would not hold nx * nt entries.
    VtcVolume v;
    v.nx = std::int32_t(series.size());
    v.ny = v.nz = 1;
    v.nt = std::int32_t(series.empty() ? 0 : series[0].size());
    for (const auto& s : series) v.values.insert(v.values.end(), s.begin(), s.end());
    return v;
}

// A worker set for the length of a test.
struct Workers {
    // The destructor ends the set, also when an ASSERT leaves the test early. A copy would end the
    // same set a second time, so copying is deleted.
    WorkerSet set{};
    explicit Workers(int size) { startWorkerSet(set, size); }
    ~Workers() { endWorkerSet(set); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
};

// An empty mask stands for all voxels, so a case that wants a mask without voxels must pass {0}
// and not {}. The call is checked with EXPECT, because a gtest ASSERT needs a function that
// returns void.
MaskedMetrics measured(const VtcVolume& v, std::vector<std::uint8_t> mask = {}) {
    if (mask.empty()) mask.assign(std::size_t(v.nx) * v.ny * v.nz, 1);
    MaskedMetrics m;
    Workers workers(3);
    EXPECT_TRUE(measureMaskedMetrics(v, mask, workers.set, m));
    return m;
}

// Relative, since the expected values run from 0.1 to several hundred. expectNear adds an absolute
// 1e-15, without which an expected 0, as for the correlation of two opposite voxels, would have no
// tolerance at all.
const double kRelative = 1e-12;

// The ASSERT leaves this helper alone, not the test that called it: an undefined metric is
// reported with its reason and the checks after it still run.
void expectNear(const Metric& m, double expected) {
    ASSERT_TRUE(m.defined) << m.reason;
    EXPECT_NEAR(m.value, expected, std::fabs(expected) * kRelative + 1e-15);
}

// The global correlation is the squared length of the mean unit vector. Both voxels scale to (0,
// 2, -2, 0) / sqrt 8, so moving together gives 1, opposite signs cancel to 0, and a zero series
// beside one unit vector gives (1/2)^2 = 0.25. The percentiles interpolate between the two means
// 100 and 500: the 5th is 120 and the 95th 480.
TEST(BoldMetricsTest, TsnrAndGcorOfTwoVoxelsThatMoveTogetherOrApart) {
    // Deviations 0, 2, -2, 0 around 100 and twice them around 200: sd (ddof 0) sqrt 2 and sqrt 8.
    const MaskedMetrics together = measured(rowOf({{100, 102, 98, 100}, {200, 204, 196, 200}}));
    expectNear(together.tsnr, 100.0 / std::sqrt(2.0));
    expectNear(together.gcor, 1.0);
    const MaskedMetrics apart = measured(rowOf({{100, 102, 98, 100}, {200, 196, 204, 200}}));
    expectNear(apart.gcor, 0.0);
    // A constant voxel scores 0 and counts as a zero series: the median of 0 and 100/sqrt 2, a
    // mean unit vector of half the length.
    const MaskedMetrics constant = measured(rowOf({{100, 102, 98, 100}, {500, 500, 500, 500}}));
    expectNear(constant.tsnr, 50.0 / std::sqrt(2.0));
    expectNear(constant.gcor, 0.25);
    expectNear(constant.meanOfMean, 300.0);
    expectNear(constant.sdOfMean, 200.0);
    expectNear(constant.p05OfMean, 100.0 + 0.05 * 400.0);
    expectNear(constant.p95OfMean, 100.0 + 0.95 * 400.0);
    expectNear(constant.medianOfMean, 300.0);
}

// The predicted sd is sqrt(2 * (1 + 0.5)) * (11 - 10) / 1.349 = 1.284, and the mean absolute
// difference is (2 + 1) / 2 = 1.5. The plain figure is scaled to a median of 1000, giving 136.4.
// In the standardised one the scale cancels, and with a single voxel both standardised forms come
// to 1.168.
TEST(BoldMetricsTest, DvarsOfThreeVolumesByHand) {
    // One voxel 10, 12, 11: median 11, quartiles (lower) 10 and 11, lag-1 autocorrelation
    // (-1 * 1 + 1 * 0) / 2, differences 2 and -1.
    const MaskedMetrics m = measured(rowOf({{10, 12, 11}}));
    const double predicted = std::sqrt(2.0 * 1.5) / 1.349;
    expectNear(m.dvarsNstd, 1000.0 / 11.0 * 1.5);
    expectNear(m.dvarsStd, 1.5 / predicted);
    expectNear(m.dvarsVstd, 1.5 / predicted);
}

// In the second case volume 4 has one outlier among two voxels, a fraction of 1/2, and the mean
// over five volumes is 1/10. The 90 is not counted although it is far from 7, because its voxel's
// MAD is 0.
TEST(BoldMetricsTest, AorCountsTheValueBeyondTheMadLimitOnly) {
    // Median 10, MAD 1: the limit is qginv(0.001 / 5) sqrt(pi / 2) = 4.44, so 50 is an outlier and
    // 9 and 11 are not; a voxel whose MAD is 0 has none but stays in the denominator.
    expectNear(measured(rowOf({{10, 11, 9, 10, 50}})).aor, 1.0 / 5.0);
    expectNear(measured(rowOf({{10, 11, 9, 10, 50}, {7, 7, 7, 7, 90}})).aor, 1.0 / 10.0);
}

// The argument is the upper tail's probability, so 0.5 gives 0 and smaller ones give larger
// values. The far tail matters because the outlier limit asks for 0.001 / nt, which is 2.5e-6 for
// 400 volumes.
TEST(BoldMetricsTest, UpperNormalQuantileMatchesKnownValues) {
    EXPECT_NEAR(upperNormalQuantile(0.5), 0.0, 1e-15);
    EXPECT_NEAR(upperNormalQuantile(0.025), 1.959963984540054, 1e-14);
    EXPECT_NEAR(upperNormalQuantile(1e-6), 4.753424308822899, 1e-13);
}

// The count runs from the front and ends at the first ordinary volume, so the 500 in second place
// of the next series is not reached and the answer is 0. A MAD of 0 gives a defined 0, while an
// empty series gives an undefined metric.
TEST(BoldMetricsTest, LeadingNonSteadyVolumesStopAtTheFirstOrdinaryOne) {
    // Median 100.5, MAD 1.5: the first two score 179.6 and 89.7, the third 0.22.
    EXPECT_EQ(leadingNonSteadyVolumes({500, 300, 100, 101, 99, 100, 102, 98}).value, 2.0);
    EXPECT_EQ(leadingNonSteadyVolumes({100, 500, 100, 101, 99, 100, 102, 98}).value, 0.0);
    EXPECT_EQ(leadingNonSteadyVolumes({7, 7, 7, 9}).value, 0.0);  // MAD 0
    EXPECT_FALSE(leadingNonSteadyVolumes({}).defined);
}

// One series set with the reason expected for each metric; nullptr means the metric must be
// defined. The three DVARS forms share one reason, and an empty mask takes in all voxels.
struct Undefined {
    std::vector<std::vector<std::int16_t>> series;
    std::vector<std::uint8_t> mask;
    const char* tsnr;
    const char* aor;
    const char* dvars;
    const char* gcor;
};

class UndefinedMetricsTest : public ::testing::TestWithParam<Undefined> {};

void expectReason(const Metric& m, const char* reason) {
    if (reason == nullptr) {
        EXPECT_TRUE(m.defined) << m.reason;
    } else {
        EXPECT_FALSE(m.defined);
        EXPECT_EQ(m.reason, reason);
    }
}

TEST_P(UndefinedMetricsTest, SayWhy) {
    const Undefined& c = GetParam();
    const MaskedMetrics m = measured(rowOf(c.series), c.mask);
    expectReason(m.tsnr, c.tsnr);
    expectReason(m.aor, c.aor);
    expectReason(m.dvarsNstd, c.dvars);
    expectReason(m.dvarsStd, c.dvars);
    expectReason(m.dvarsVstd, c.dvars);
    expectReason(m.gcor, c.gcor);
}

// The volume counts sit just below the limits: two volumes are enough for the correlation but not
// for DVARS, and one is enough for TSNR alone. The last case also fixes which reason wins: sorted
// it is -6, -5, -5, -5, -4, so its quartiles are equal as well, yet the reason expected is the
// median that is not above 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndefinedMetricsTest,
    ::testing::Values(
        Undefined{{{1, 2, 3, 4, 5}}, {0}, "the mask holds no voxel", "the mask holds no voxel", "the mask holds no voxel",
                  "the mask holds no voxel"},
        Undefined{{{100, 120}}, {}, nullptr, "the outlier count needs at least 5 volumes",
                  "DVARS needs at least 3 volumes", nullptr},
        Undefined{{{100}}, {}, nullptr, "the outlier count needs at least 5 volumes", "DVARS needs at least 3 volumes",
                  "the global correlation needs at least 2 volumes"},
        Undefined{{{5, 5, 5, 9, 5}}, {}, nullptr, nullptr,
                  "no voxel of the mask varies between its 25th and 75th percentile", nullptr},
        Undefined{{{-5, -6, -4, -5, -5}}, {}, nullptr, nullptr, "the median of the masked values is not above 0",
                  nullptr}));

// Comparing bytes tells 0.0 from -0.0 and lets equal NaNs match, which == would not. The reason is
// left out, so referenceMetrics may give a different wording for an undefined metric.
bool sameBits(const Metric& a, const Metric& b) {
    return a.defined == b.defined && std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

TEST(BoldMetricsTest, EveryNumberOfWorkersGivesTheSameBits) {
    VtcVolume v;
    v.nx = 70;
    v.ny = 70;
    v.nz = 2;  // three blocks of voxels
    v.nt = 40;
    std::mt19937 random(25);
    std::normal_distribution<double> noise(800.0, 30.0);
    for (std::size_t i = 0; i < std::size_t(v.nx) * v.ny * v.nz * v.nt; ++i)
        v.values.push_back(std::int16_t(std::lround(noise(random))));
    // Voxels 0, 3, 6 and so on are left out. Of the 9800 voxels that is (9800 + 2) / 3 = 3267,
    // rounded up because voxel 0 is among them, which leaves the 6533 checked at the end.
    std::vector<std::uint8_t> mask(std::size_t(v.nx) * v.ny * v.nz);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 3 != 0;
    MaskedMetrics one, many;
    Workers single(1), seven(7);
    ASSERT_TRUE(measureMaskedMetrics(v, mask, single.set, one));
    ASSERT_TRUE(measureMaskedMetrics(v, mask, seven.set, many));
    for (auto member : {&MaskedMetrics::tsnr, &MaskedMetrics::aor, &MaskedMetrics::dvarsNstd, &MaskedMetrics::dvarsStd,
                        &MaskedMetrics::dvarsVstd, &MaskedMetrics::gcor, &MaskedMetrics::meanOfMean,
                        &MaskedMetrics::sdOfMean, &MaskedMetrics::p95OfMean})
        EXPECT_TRUE(sameBits(one.*member, many.*member));
    EXPECT_EQ(one.voxels, std::int64_t(mask.size() - (mask.size() + 2) / 3));
}

// The metrics as their definitions read, one voxel after another: each series sorted whole for
// its ranks, its distances from the median sorted for its MAD, every masked value sorted for
// their median, the means sorted for their percentiles. The sums of reals are kept per block of
// the grid and added in block order, as the measured ones are.
struct ReferenceBlock {
    // Whole-number sums are exact, so the order of adding cannot change them. The sums of doubles
    // below depend on the order, which is why they are kept per block.
    std::vector<std::int64_t> outliers, diffSquares;
    std::vector<double> unitSums, standardised;
    double predictedSdSum = 0.0;
    std::int64_t dvarsVoxels = 0;
    bool zeroPredictedSd = false;
};

// Takes its own copy to sort, so the caller's order survives. It needs at least one value, since
// with none the even branch would index before the start.
double sortedMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Interpolates linearly between the two ranks around (n - 1) * q / 100. For five values and q = 95
// that is 3.8, so the result lies 0.8 of the way from the fourth value to the fifth. The early
// return covers a single value and q = 100, which have no next rank. The input must be sorted and
// not empty.
double sortedPercentile(const std::vector<double>& sorted, double q) {
    const double h = double(sorted.size() - 1) * q / 100.0;
    const std::size_t low = std::size_t(std::floor(h));
    if (low + 1 >= sorted.size()) return sorted.back();
    return sorted[low] + (h - double(low)) * (sorted[low + 1] - sorted[low]);
}

// A first pass over the voxels fills the blocks and the lists, a second over the volumes turns
// them into metrics. The results are compared bit for bit, so the order and grouping of the
// floating-point steps are part of the definition: an algebraically equal rewrite can change a
// last bit and fail the test. The mask must keep at least one voxel, as the divisions by n and the
// medians rely on it.
MaskedMetrics referenceMetrics(const VtcVolume& v, const std::vector<std::uint8_t>& mask) {
    const std::size_t voxels = mask.size(), nt = std::size_t(v.nt);
    const std::size_t blocks = (voxels + kMetricBlockVoxels - 1) / kMetricBlockVoxels;
    std::vector<ReferenceBlock> sums(blocks);
    for (ReferenceBlock& b : sums) {
        b.outliers.assign(nt, 0);
        b.diffSquares.assign(nt, 0);
        b.unitSums.assign(nt, 0.0);
        b.standardised.assign(nt, 0.0);
    }
    // acos(-1) is pi, so the second factor is sqrt(pi / 2) = 1.2533. Dividing 0.001 by the number
    // of volumes makes the limit grow with the length of the series.
    const double factor = upperNormalQuantile(0.001 / double(nt)) * std::sqrt(std::acos(-1.0) / 2.0);
    std::vector<double> tsnr, means, everyValue;
    for (std::size_t voxel = 0; voxel < voxels; ++voxel) {
        if (mask[voxel] == 0) continue;
        // The block follows from the voxel's place in the grid, not from its rank among the masked
        // ones, so voxels left out still take up room in their block.
        ReferenceBlock& b = sums[voxel / kMetricBlockVoxels];
        const std::int16_t* s = v.values.data() + voxel * nt;
        // Summing as integers leaves the division as the single rounding in the mean. A constant
        // series therefore gets its exact value as mean and exactly 0 as its sum of squares.
        std::int64_t sum = 0;
        for (std::size_t t = 0; t < nt; ++t) sum += s[t];
        const double mean = double(sum) / double(nt);
        double squares = 0.0, lagged = 0.0;
        for (std::size_t t = 0; t < nt; ++t) {
            squares += (s[t] - mean) * (s[t] - mean);
            if (t + 1 < nt) lagged += (s[t] - mean) * (s[t + 1] - mean);
            everyValue.push_back(s[t]);
        }
        const double sd = std::sqrt(squares / double(nt));
        means.push_back(mean);
        // A series without spread scores 0 instead of dividing by 0. With whole numbers the
        // threshold does not catch varying series of these lengths: one value off by 1 in 400
        // volumes still has an sd of about 0.05.
        tsnr.push_back(sd > 1e-3 ? mean / sd : 0.0);
        if (std::sqrt(squares) > 0.0)
            for (std::size_t t = 0; t < nt; ++t) b.unitSums[t] += (s[t] - mean) * (1.0 / std::sqrt(squares));
        std::vector<std::int16_t> sorted(s, s + nt);
        std::sort(sorted.begin(), sorted.end());
        // For an odd nt both indices name the same middle value; for nt = 4 they are 1 and 2.
        const double median = (double(sorted[(nt - 1) / 2]) + double(sorted[nt / 2])) / 2.0;
        std::vector<double> distances;
        for (std::size_t t = 0; t < nt; ++t) distances.push_back(std::fabs(s[t] - median));
        const double mad = sortedMedian(distances);
        // Without this check a MAD of 0 would set the limit to 0 and count any value that differs
        // from the median.
        if (mad > 0.0)
            for (std::size_t t = 0; t < nt; ++t) b.outliers[t] += std::fabs(s[t] - median) > factor * mad;
        // The quartile ranks are rounded down by integer division: nt = 4 takes ranks 0 and 2, nt
        // = 9 takes ranks 2 and 6.
        const double range = double(sorted[3 * (nt - 1) / 4]) - double(sorted[(nt - 1) / 4]);
        // The voxel has already been counted for TSNR, outliers and correlation, so it drops out
        // of DVARS alone. A range above 0 also means the series varies, so squares, the divisor
        // below, is not 0.
        if (nt < 3 || range <= 0.0) continue;
        // The sd expected of a step between neighbouring volumes: lagged / squares is the lag-1
        // autocorrelation, and range / 1.349 estimates the sd from the quartiles, which lie 1.349
        // sd apart in a normal distribution.
        const double predicted = std::sqrt(2.0 * (1.0 - lagged / squares)) * (range / 1.349);
        ++b.dvarsVoxels;
        b.predictedSdSum += predicted;
        b.zeroPredictedSd = b.zeroPredictedSd || !(predicted > 0.0);
        for (std::size_t t = 0; t + 1 < nt; ++t) {
            // A step from -32768 to 32767 is 65535, whose square of about 4.29e9 does not fit a
            // signed 32-bit integer, so the step is widened before it is squared.
            const std::int64_t step = std::int64_t(s[t + 1]) - s[t];
            b.diffSquares[t] += step * step;
            b.standardised[t] += (double(step) * (1.0 / predicted)) * (double(step) * (1.0 / predicted));
        }
    }
    MaskedMetrics m;
    m.voxels = std::int64_t(means.size());
    const double n = double(means.size());
    m.tsnr = definedMetric(sortedMedian(tsnr));
    double fractions = 0.0, gcor = 0.0;
    // For each volume the blocks are added in block order and then divided by the number of masked
    // voxels. The outlier fractions are averaged over the volumes, while the squared mean unit
    // components are summed, giving the squared length of the mean unit vector.
    for (std::size_t t = 0; t < nt; ++t) {
        std::int64_t count = 0;
        double unit = 0.0;
        for (const ReferenceBlock& b : sums) {
            count += b.outliers[t];
            unit += b.unitSums[t];
        }
        fractions += double(count) / n;
        gcor += (unit / n) * (unit / n);
    }
    m.aor = nt < 5 ? undefinedMetric("the outlier count needs at least 5 volumes") : definedMetric(fractions / double(nt));
    m.gcor = nt < 2 ? undefinedMetric("the global correlation needs at least 2 volumes") : definedMetric(gcor);
    std::int64_t dvarsVoxels = 0;
    double predictedSum = 0.0;
    bool zero = false;
    for (const ReferenceBlock& b : sums) {
        dvarsVoxels += b.dvarsVoxels;
        predictedSum += b.predictedSdSum;
        zero = zero || b.zeroPredictedSd;
    }
    const double valueMedian = sortedMedian(everyValue);
    if (nt < 3 || !(valueMedian > 0.0) || dvarsVoxels == 0) {
        m.dvarsNstd = m.dvarsStd = m.dvarsVstd = undefinedMetric("undefined");
    } else {
        // The scale brings the median of the masked values to 1000. The predicted sd is scaled
        // too, so it is in the same units as the differences it divides.
        const double scale = 1000.0 / valueMedian, kept = double(dvarsVoxels);
        const double predictedMean = scale * predictedSum / kept;
        double nstd = 0.0, std = 0.0, vstd = 0.0;
        for (std::size_t t = 0; t + 1 < nt; ++t) {
            std::int64_t squares = 0;
            double standardised = 0.0;
            for (const ReferenceBlock& b : sums) {
                squares += b.diffSquares[t];
                standardised += b.standardised[t];
            }
            nstd += scale * std::sqrt(double(squares) / kept);
            std += scale * std::sqrt(double(squares) / kept) / predictedMean;
            // No scale here: each voxel's steps were already divided by that voxel's own predicted
            // sd, so units cancel.
            vstd += std::sqrt(standardised / kept);
        }
        m.dvarsNstd = definedMetric(nstd / double(nt - 1));
        // There are nt - 1 steps between nt volumes. This form divides by the mean predicted sd,
        // so that mean has to be above 0; the next divides voxel by voxel, so a single voxel
        // without a positive predicted sd makes it undefined.
        m.dvarsStd = predictedMean > 0.0 ? definedMetric(std / double(nt - 1)) : undefinedMetric("undefined");
        m.dvarsVstd = !zero ? definedMetric(vstd / double(nt - 1)) : undefinedMetric("undefined");
    }
    // The means are summed in voxel order and sorted afterwards for the percentiles. Sorting first
    // would add them in another order and could change the last bits.
    double sum = 0.0, squares = 0.0;
    for (double x : means) sum += x;
    for (double x : means) squares += (x - sum / n) * (x - sum / n);
    m.meanOfMean = definedMetric(sum / n);
    m.sdOfMean = definedMetric(std::sqrt(squares / n));
    std::sort(means.begin(), means.end());
    m.medianOfMean = definedMetric(sortedPercentile(means, 50.0));
    m.p05OfMean = definedMetric(sortedPercentile(means, 5.0));
    m.p95OfMean = definedMetric(sortedPercentile(means, 95.0));
    return m;
}

// How the values of each voxel's series are drawn.
enum class Values { noise, wide, ties, constant, negative, extremes, mixed };

struct ReferenceCase {
    const char* name;
    std::int32_t nx, nt;  // nx x 7 x 3 voxels
    Values values;
};

// mixed has no values of its own and would give 0; drawnVolume picks one of the other six kinds
// before it calls this.
std::int16_t drawnValue(Values kind, std::mt19937& random) {
    switch (kind) {
    case Values::noise: return std::int16_t(std::lround(std::normal_distribution<double>(800.0, 30.0)(random)));
    case Values::wide: return std::int16_t(std::uniform_int_distribution<int>(-32768, 32767)(random));
    case Values::ties: return std::int16_t(std::uniform_int_distribution<int>(5, 7)(random));
    case Values::constant: return 321;
    case Values::negative: return std::int16_t(std::uniform_int_distribution<int>(-700, -500)(random));
    case Values::extremes: {
        const std::int16_t ends[3] = {-32768, 0, 32767};
        return ends[std::uniform_int_distribution<int>(0, 2)(random)];
    }
    case Values::mixed: break;
    }
    return 0;
}

VtcVolume drawnVolume(const ReferenceCase& c) {
    VtcVolume v;
    v.nx = c.nx;
    v.ny = 7;
    v.nz = 3;
    v.nt = c.nt;
    // The seed depends on the case alone, so both tests that use a case see the same volume, and a
    // failure can be repeated.
    std::mt19937 random(unsigned(c.nx * 1000 + c.nt));
    const Values kinds[6] = {Values::noise, Values::wide, Values::ties, Values::constant, Values::negative,
                             Values::extremes};
    for (std::int32_t voxel = 0; voxel < v.nx * v.ny * v.nz; ++voxel) {
        // A mixed volume changes kind from voxel to voxel, so that counted and sorted series
        // share the same groups.
        const Values kind = c.values == Values::mixed ? kinds[std::uniform_int_distribution<int>(0, 5)(random)] : c.values;
        for (std::int32_t t = 0; t < v.nt; ++t) v.values.push_back(drawnValue(kind, random));
    }
    return v;
}

class ReferenceMetricsTest : public ::testing::TestWithParam<ReferenceCase> {};

// The mask drops voxels 2, 7, 12 and so on, so blocks hold gaps. The reference is worked out once
// and serves all four worker counts, so a difference that appears at some counts and not others
// points to how the work is shared out.
TEST_P(ReferenceMetricsTest, MatchTheStraightforwardDefinitionsBitForBitOnEveryNumberOfWorkers) {
    const ReferenceCase& c = GetParam();
    const VtcVolume v = drawnVolume(c);
    std::vector<std::uint8_t> mask(std::size_t(v.nx) * v.ny * v.nz);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 5 != 2;
    const MaskedMetrics expected = referenceMetrics(v, mask);
    for (int size : {1, 2, 3, 15}) {
        Workers workers(size);
        MaskedMetrics m;
        ASSERT_TRUE(measureMaskedMetrics(v, mask, workers.set, m));
        EXPECT_EQ(m.voxels, expected.voxels);
        const std::pair<const char*, Metric MaskedMetrics::*> members[] = {
            {"tsnr", &MaskedMetrics::tsnr},           {"aor", &MaskedMetrics::aor},
            {"dvars_nstd", &MaskedMetrics::dvarsNstd}, {"dvars_std", &MaskedMetrics::dvarsStd},
            {"dvars_vstd", &MaskedMetrics::dvarsVstd}, {"gcor", &MaskedMetrics::gcor},
            {"mean", &MaskedMetrics::meanOfMean},     {"median", &MaskedMetrics::medianOfMean},
            {"sd", &MaskedMetrics::sdOfMean},         {"p05", &MaskedMetrics::p05OfMean},
            {"p95", &MaskedMetrics::p95OfMean}};
        for (const auto& member : members)
            EXPECT_TRUE(sameBits(m.*member.second, expected.*member.second))
                << member.first << " on " << size << " workers: " << (m.*member.second).value << " against "
                << (expected.*member.second).value << " (" << (m.*member.second).reason << ")";
    }
}

// An empty vector may return a null data(), which memcmp must not be given even for a length of 0,
// hence the check for empty.
template <typename T, typename A>
bool sameBytes(const std::vector<T, A>& a, const std::vector<T, A>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Compares the two kernels' intermediate sums rather than the final metrics, so a mismatch shows
// which sum and block differ. The limit factor is the one referenceMetrics uses. The block counts
// are asserted before the loop, which indexes both lists by the same number.
TEST_P(ReferenceMetricsTest, ThePlainLoopsAndTheWidestGiveTheSameSumsBitForBit) {
    const VtcVolume v = drawnVolume(GetParam());
    std::vector<std::uint8_t> mask(std::size_t(v.nx) * v.ny * v.nz);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = i % 5 != 2;
    const double factor = upperNormalQuantile(0.001 / double(v.nt)) * std::sqrt(std::acos(-1.0) / 2.0);
    for (int size : {1, 3}) {
        Workers workers(size);
        VoxelMetrics plain, fastest;
        ASSERT_TRUE(measureVoxels(v, mask, factor, workers.set, plain, VoxelKernel::plain));
        ASSERT_TRUE(measureVoxels(v, mask, factor, workers.set, fastest, VoxelKernel::fastest));
        EXPECT_TRUE(sameBytes(plain.mean, fastest.mean));
        EXPECT_TRUE(sameBytes(plain.tsnr, fastest.tsnr));
        EXPECT_TRUE(sameBytes(plain.tally, fastest.tally));
        ASSERT_EQ(plain.blocks.size(), fastest.blocks.size());
        for (std::size_t b = 0; b < plain.blocks.size(); ++b) {
            const MetricBlock &p = plain.blocks[b], &f = fastest.blocks[b];
            EXPECT_TRUE(sameBytes(p.outliers, f.outliers) && sameBytes(p.unitSums, f.unitSums) &&
                        sameBytes(p.diffSquares, f.diffSquares) && sameBytes(p.standardised, f.standardised))
                << "block " << b;
            EXPECT_EQ(std::memcmp(&p.predictedSdSum, &f.predictedSdSum, sizeof p.predictedSdSum), 0);
            EXPECT_EQ(p.dvarsVoxels, f.dvarsVoxels);
            EXPECT_EQ(p.zeroPredictedSd, f.zeroPredictedSd);
        }
    }
}

// One to five volumes cover both sides of the limits at 2, 3 and 5, constant series leave DVARS
// without a voxel, and negative ones give a median not above 0. Tests are named by index because
// gtest does not accept the spaces and commas of the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceMetricsTest,
    ::testing::Values(ReferenceCase{"noise, three blocks", 200, 40, Values::noise},
                      ReferenceCase{"noise, 400 volumes", 30, 400, Values::noise},
                      ReferenceCase{"the whole int16 range, 400 volumes", 30, 400, Values::wide},
                      ReferenceCase{"every kind side by side, two blocks", 100, 400, Values::mixed},
                      ReferenceCase{"ties, four volumes", 50, 4, Values::ties},
                      ReferenceCase{"ties, five volumes", 50, 5, Values::ties},
                      ReferenceCase{"constant series", 10, 6, Values::constant},
                      ReferenceCase{"negative values", 20, 30, Values::negative},
                      ReferenceCase{"the ends of the int16 range", 20, 9, Values::extremes},
                      ReferenceCase{"one volume", 20, 1, Values::mixed}, ReferenceCase{"two volumes", 20, 2, Values::mixed},
                      ReferenceCase{"three volumes", 20, 3, Values::mixed}, ReferenceCase{"four volumes", 20, 4, Values::mixed},
                      ReferenceCase{"five volumes", 20, 5, Values::mixed}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
