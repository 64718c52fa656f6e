// The loops over one worker's blocks of the image-quality metrics, once for each instruction set
// they are built for: the including file names the namespace with QUALMIRA_VOXEL_NS (and sets the
// target around the second inclusion). Every operation is the same on every target, lane by lane.
// No include guard: included once per target.

#if !defined(QUALMIRA_VOXEL_NS)
#error "the including file names the namespace"
#endif

namespace QUALMIRA_VOXEL_NS {
namespace {

void firstMoments(const std::int16_t* s, std::size_t nt, Moments& m) {
    std::int64_t sum = 0;
    for (std::size_t t = 0; t < nt; ++t) sum += s[t];
    std::int16_t lowest = s[0], highest = s[0];
    for (std::size_t t = 0; t < nt; ++t) {
        lowest = s[t] < lowest ? s[t] : lowest;
        highest = s[t] > highest ? s[t] : highest;
    }
    m.mean = double(sum) / double(nt);
    m.lowest = lowest;
    m.highest = highest;
    m.counted = rankedByCounting(lowest, highest, nt);
}

// The squares and lagged products of G series about their means, each summed in volume order,
// with the values of each series counted where its ranks come from counts.
template <std::size_t G>
void secondMoments(const std::int16_t* const* s, std::size_t nt, Worker& w, Moments* m) {
    double d[G], squares[G], lagged[G];
    std::uint32_t* counts[G];
    for (std::size_t k = 0; k < G; ++k) {
        d[k] = s[k][0] - m[k].mean;
        squares[k] = lagged[k] = 0.0;
        counts[k] = w.ranks[k].counts.data();
    }
    for (std::size_t t = 0; t + 1 < nt; ++t) {
        // Unrolled, the chains live in registers.
#pragma GCC unroll 8
        for (std::size_t k = 0; k < G; ++k) {
            const double next = s[k][t + 1] - m[k].mean;
            squares[k] += d[k] * d[k];
            lagged[k] += d[k] * next;
            d[k] = next;
            if (m[k].counted) ++counts[k][std::size_t(s[k][t] - m[k].lowest)];
        }
    }
    for (std::size_t k = 0; k < G; ++k) {
        m[k].squares = squares[k] + d[k] * d[k];
        m[k].lagged = lagged[k];
        if (m[k].counted) ++counts[k][std::size_t(s[k][nt - 1] - m[k].lowest)];
    }
}

// x / 2 rounded down, for x of either sign.
std::int64_t halfDown(std::int64_t x) { return (x - (x & 1)) / 2; }

std::int16_t clampToInt16(std::int64_t x) { return std::int16_t(x < -32768 ? -32768 : x > 32767 ? 32767 : x); }

// What the series s (of the `k`th scratch of its worker) adds to its block, after its moments.
void addVoxel(const Job& job, Worker& w, std::size_t k, MetricBlock& block, const std::int16_t* s, std::size_t slot,
              const Moments& m) {
    const std::size_t nt = job.nt;
    const double sd = std::sqrt(m.squares / double(nt));
    job.out->mean[slot] = m.mean;
    job.out->tsnr[slot] = sd > kTsnrSdFloor ? m.mean / sd : 0.0;

    const double length = std::sqrt(m.squares);
    if (length > 0.0) {
        const double scale = 1.0 / length;
        for (std::size_t t = 0; t < nt; ++t) block.unitSums[t] += (s[t] - m.mean) * scale;
    }

    SeriesRanks r;
    if (m.counted) rankCounts(w.ranks[k].counts.data(), m.lowest, m.highest, nt, w.tally.data(), r);
    else rankBySorting(s, nt, w.ranks[k], w.tally.data(), r);
    const std::int64_t median2 = std::int64_t(r.lowMiddle) + r.highMiddle;
    const double mad = double(std::int64_t(r.lowDeviation) + r.highDeviation) / 4.0;
    if (mad > 0.0) {
        // |x - median| > limit is |2 x - median2| > 2 limit, exact in doubles; for a whole x it is
        // |2 x - median2| > floor(2 limit), so x above or below two whole numbers.
        const double twice = 2.0 * job.outlierFactor * mad;
        const std::int64_t bound = twice < 262144.0 ? std::int64_t(std::floor(twice)) : 262144;
        const std::int16_t above = clampToInt16(halfDown(median2 + bound));
        const std::int16_t below = clampToInt16(-halfDown(bound - median2));
        for (std::size_t t = 0; t < nt; ++t) block.outliers[t] += std::int32_t((s[t] > above) | (s[t] < below));
    }

    // Quartiles by the lower of the two neighbouring ranks.
    const std::int64_t range = std::int64_t(r.upperQuartile) - r.lowerQuartile;
    if (nt < 3 || range <= 0) return;
    const double ar1 = m.lagged / m.squares;
    const double predicted = std::sqrt(2.0 * (1.0 - ar1)) * (double(range) / kRobustSdDivisor);
    ++block.dvarsVoxels;
    block.predictedSdSum += predicted;
    if (!(predicted > 0.0)) block.zeroPredictedSd = true;
    const double inverse = 1.0 / predicted;
    for (std::size_t t = 0; t + 1 < nt; ++t) {
        // A whole number, and its square below 2^32: both exact.
        const double step = double(s[t + 1]) - double(s[t]);
        block.diffSquares[t] += step * step;
        const double z = step * inverse;
        block.standardised[t] += z * z;
    }
}

template <std::size_t G>
void measureGroup(const Job& job, Worker& w, MetricBlock& block, const std::int16_t* const* s, const std::size_t* slots) {
    Moments m[G];
    for (std::size_t k = 0; k < G; ++k) firstMoments(s[k], job.nt, m[k]);
    secondMoments<G>(s, job.nt, w, m);
    for (std::size_t k = 0; k < G; ++k) {
        addVoxel(job, w, k, block, s[k], slots[k], m[k]);
        w.lowest = m[k].lowest < w.lowest ? m[k].lowest : w.lowest;
        w.highest = m[k].highest > w.highest ? m[k].highest : w.highest;
    }
}

void measureBlocks(void* context, int worker) {
    Job& job = *static_cast<Job*>(context);
    Worker& w = (*job.scratch)[std::size_t(worker)];
    const std::size_t blocks = job.out->blocks.size();
    w.ready = true;
    for (std::size_t b = job.nextBlock.fetch_add(1); b < blocks; b = job.nextBlock.fetch_add(1)) {
        if (w.tally.empty() && !prepareWorker(job, w)) {
            w.ready = false;
            return;
        }
        MetricBlock& block = job.out->blocks[b];
        std::size_t slot = (*job.firstMasked)[b];
        const std::size_t end = job.voxels < (b + 1) * kMetricBlockVoxels ? job.voxels : (b + 1) * kMetricBlockVoxels;
        const std::int16_t* group[kGroup];
        std::size_t slots[kGroup];
        std::size_t filled = 0;
        for (std::size_t v = b * kMetricBlockVoxels; v < end; ++v) {
            if (job.mask[v] == 0) continue;
            group[filled] = job.values + v * job.nt;
            slots[filled] = slot++;
            if (++filled == kGroup) {
                measureGroup<kGroup>(job, w, block, group, slots);
                filled = 0;
            }
        }
        for (std::size_t k = 0; k < filled; ++k) measureGroup<1>(job, w, block, group + k, slots + k);
    }
}

}  // namespace
}  // namespace QUALMIRA_VOXEL_NS
