// The order statistics of one int16 series by counting its values.
#include "command/measures/series_ranks.h"

#include <algorithm>
#include <cstring>

#include "common/no_throw_vector.h"

namespace {

// A series whose values span at most kCountedSpan whole numbers, and not many more than it has
// values, is counted; a wider one is sorted. Either way the ranks are the same.
constexpr std::size_t kSpanPerValue = 8;

std::size_t quartileRank(std::size_t n, std::size_t quarters) { return quarters * (n - 1) / 4; }

}  // namespace

bool rankedByCounting(std::int16_t lowest, std::int16_t highest, std::size_t n) {
    const std::size_t span = std::size_t(std::int32_t(highest) - lowest) + 1;
    return span <= kCountedSpan && span <= kSpanPerValue * n;
}

void rankCounts(std::uint32_t* counts, std::int16_t lowest, std::int16_t highest, std::size_t n, std::uint64_t* tally,
                SeriesRanks& out) {
    const std::size_t span = std::size_t(std::int32_t(highest) - lowest) + 1;
    // The ranks in ascending order: for two values the upper quartile's comes before the high
    // middle's.
    const std::size_t wanted[4] = {quartileRank(n, 1), (n - 1) / 2, n / 2, quartileRank(n, 3)};
    std::size_t order[4] = {0, 1, 2, 3};
    if (wanted[3] < wanted[2]) std::swap(order[2], order[3]);
    std::int16_t found[4] = {0, 0, 0, 0};
    std::size_t k = 0, seen = 0;
    for (std::size_t i = 0; k < 4; ++i) {
        seen += counts[i];
        while (k < 4 && wanted[order[k]] < seen) found[order[k++]] = std::int16_t(lowest + std::int32_t(i));
    }
    out.lowerQuartile = found[0];
    out.lowMiddle = found[1];
    out.highMiddle = found[2];
    out.upperQuartile = found[3];

    // Outward from the median, the nearer of the next value below and the next above each time:
    // the distances come in ascending order. Offsets are from `lowest`, so `middle2` is >= 0.
    const std::int32_t middle2 = std::int32_t(out.lowMiddle) + out.highMiddle - 2 * lowest;
    std::ptrdiff_t below = middle2 / 2, above = below + 1;
    seen = 0;
    bool haveLow = false;
    for (;;) {
        std::size_t i;
        std::int32_t distance;
        const std::int32_t belowDistance = middle2 - 2 * std::int32_t(below);
        const std::int32_t aboveDistance = 2 * std::int32_t(above) - middle2;
        if (std::size_t(above) >= span || (below >= 0 && belowDistance <= aboveDistance)) {
            i = std::size_t(below--);
            distance = belowDistance;
        } else {
            i = std::size_t(above++);
            distance = aboveDistance;
        }
        seen += counts[i];
        if (!haveLow && (n - 1) / 2 < seen) {
            out.lowDeviation = distance;
            haveLow = true;
        }
        if (n / 2 < seen) {
            out.highDeviation = distance;
            break;
        }
    }
    if (tally != nullptr) {
        std::uint64_t* to = tally + (lowest + 32768);
        for (std::size_t i = 0; i < span; ++i) to[i] += counts[i];
    }
    std::memset(counts, 0, span * sizeof *counts);
}

void rankBySorting(const std::int16_t* s, std::size_t n, RankScratch& scratch, std::uint64_t* tally, SeriesRanks& out) {
    std::int16_t* sorted = scratch.sorted.data();
    std::copy(s, s + n, sorted);
    std::sort(sorted, sorted + n);
    out.lowerQuartile = sorted[quartileRank(n, 1)];
    out.lowMiddle = sorted[(n - 1) / 2];
    out.highMiddle = sorted[n / 2];
    out.upperQuartile = sorted[quartileRank(n, 3)];
    const std::int32_t middle2 = std::int32_t(out.lowMiddle) + out.highMiddle;
    // The first value above the median; the low middle value is not.
    std::ptrdiff_t above = std::partition_point(sorted, sorted + n, [middle2](std::int16_t x) {
                               return 2 * std::int32_t(x) <= middle2;
                           }) - sorted;
    std::ptrdiff_t below = above - 1;
    for (std::size_t k = 0; k <= n / 2; ++k) {
        std::int32_t distance;
        const bool takeBelow = std::size_t(above) >= n ||
                               (below >= 0 && middle2 - 2 * std::int32_t(sorted[below]) <=
                                                  2 * std::int32_t(sorted[above]) - middle2);
        if (takeBelow) distance = middle2 - 2 * std::int32_t(sorted[below--]);
        else distance = 2 * std::int32_t(sorted[above++]) - middle2;
        if (k == (n - 1) / 2) out.lowDeviation = distance;
        if (k == n / 2) out.highDeviation = distance;
    }
    if (tally != nullptr)
        for (std::size_t t = 0; t < n; ++t) ++tally[std::size_t(s[t] + 32768)];
}

bool prepareRankScratch(RankScratch& scratch, std::size_t n) {
    return resizeNoThrow(scratch.counts, kCountedSpan) && resizeNoThrow(scratch.sorted, n);
}

void rankSeries(const std::int16_t* s, std::size_t n, RankScratch& scratch, std::uint64_t* tally, SeriesRanks& out) {
    std::int16_t lowest = s[0], highest = s[0];
    for (std::size_t t = 1; t < n; ++t) {
        lowest = std::min(lowest, s[t]);
        highest = std::max(highest, s[t]);
    }
    if (!rankedByCounting(lowest, highest, n)) {
        rankBySorting(s, n, scratch, tally, out);
        return;
    }
    std::uint32_t* counts = scratch.counts.data();
    for (std::size_t t = 0; t < n; ++t) ++counts[std::size_t(s[t] - lowest)];
    rankCounts(counts, lowest, highest, n, tally, out);
}
