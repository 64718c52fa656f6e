// The few order statistics the image-quality metrics need of one int16 series: its two middle
// values, its quartiles by the lower rank, and the two middle values of the doubled distances from
// its median, found by counting the values rather than by selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Values of rank k (0-based, ascending) of a series of n values.
struct SeriesRanks {
    std::int16_t lowerQuartile = 0;  // rank (n - 1) / 4
    std::int16_t lowMiddle = 0;      // rank (n - 1) / 2
    std::int16_t highMiddle = 0;     // rank n / 2
    std::int16_t upperQuartile = 0;  // rank 3 (n - 1) / 4
    // Ranks (n - 1) / 2 and n / 2 of |2 x - (lowMiddle + highMiddle)| over the values x: doubled,
    // so that a median halfway between two whole numbers stays a whole number.
    std::int32_t lowDeviation = 0;
    std::int32_t highDeviation = 0;
};

// The widest span of values (highest - lowest + 1) a series is counted over.
constexpr std::size_t kCountedSpan = 4096;

// What rankSeries works in, kept by one worker from series to series.
struct RankScratch {
    std::vector<std::uint32_t> counts;  // kCountedSpan, per value of a narrow series; all 0 between calls
    std::vector<std::int16_t> sorted;   // a wide series, sorted
};

// Makes room for series of up to n values; false when the memory cannot be had.
bool prepareRankScratch(RankScratch& scratch, std::size_t n);

// Whether a series of n values from `lowest` to `highest` is ranked by counting its values (in
// scratch.counts[x - lowest]) rather than by sorting them.
bool rankedByCounting(std::int16_t lowest, std::int16_t highest, std::size_t n);

// The ranks of a series of n values counted in counts[x - lowest] (its highest value is
// highest), which are left 0; tally as below.
void rankCounts(std::uint32_t* counts, std::int16_t lowest, std::int16_t highest, std::size_t n, std::uint64_t* tally,
                SeriesRanks& out);

// The ranks of s[0..n) by sorting a copy into scratch.sorted; tally as below.
void rankBySorting(const std::int16_t* s, std::size_t n, RankScratch& scratch, std::uint64_t* tally, SeriesRanks& out);

// The ranks of s[0..n), n >= 1 and at most what `scratch` was prepared for. When `tally` is not
// null, tally[x + 32768] grows by the number of values x.
void rankSeries(const std::int16_t* s, std::size_t n, RankScratch& scratch, std::uint64_t* tally, SeriesRanks& out);
