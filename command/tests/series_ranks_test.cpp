// Tests of a series' ranks: counted, sorted and as chosen, each against the ranks of a sorted copy,
// and the tally of the values, for short and long series, ties, and the ends of the int16 range.
#include "command/measures/series_ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// The ranks as the definitions state them: a sorted copy indexed, and the doubled distances from
// the median sorted in turn.
SeriesRanks referenceRanks(std::vector<std::int16_t> s) {
    // Needs at least one value: for an empty series n - 1 would wrap round and index far outside
    // the copy.
    const std::size_t n = s.size();
    std::sort(s.begin(), s.end());
    SeriesRanks r;
    // For {1, 2, 4, 8} the four indices are 0, 1, 2 and 2: quartiles 1 and 4, middles 2 and 4. For
    // an odd count both middles are the same element.
    r.lowerQuartile = s[(n - 1) / 4];
    r.lowMiddle = s[(n - 1) / 2];
    r.highMiddle = s[n / 2];
    r.upperQuartile = s[3 * (n - 1) / 4];
    std::vector<std::int32_t> distances;
    // Twice the median is the sum of the two middles, so doubling keeps a halfway median in whole
    // numbers. For {1, 2, 4, 8} the sum is 6 and the distances are 4, 2, 2 and 10, which gives the
    // deviations 2 and 4. They can reach 131070, hence 32 bits.
    for (std::int16_t x : s) distances.push_back(std::abs(2 * std::int32_t(x) - (r.lowMiddle + r.highMiddle)));
    std::sort(distances.begin(), distances.end());
    r.lowDeviation = distances[(n - 1) / 2];
    r.highDeviation = distances[n / 2];
    return r;
}

// One string for all six ranks lets a single comparison check them and a failure show them
// together; the doubled distances stand after the bar.
std::string shown(const SeriesRanks& r) {
    return std::to_string(r.lowerQuartile) + " " + std::to_string(r.lowMiddle) + " " + std::to_string(r.highMiddle) +
           " " + std::to_string(r.upperQuartile) + " | " + std::to_string(r.lowDeviation) + " " +
           std::to_string(r.highDeviation);
}

struct RankCase {
    const char* name;
    std::vector<std::int16_t> series;
};

// Both bounds are inclusive and must lie within int16, or the cast would change the values. The
// fixed seed makes a failing case repeatable.
std::vector<std::int16_t> randomSeries(std::size_t n, int low, int high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(low, high);
    std::vector<std::int16_t> s(n);
    for (auto& x : s) x = std::int16_t(value(random));
    return s;
}

std::vector<RankCase> rankCases() {
    std::vector<RankCase> cases = {
        {"one value", {7}},
        {"two values", {9, 4}},
        {"three values", {5, -2, 11}},
        {"four values with a halfway median", {1, 2, 4, 8}},
        {"five values", {3, 1, 4, 1, 5}},
        {"ties around the median", {6, 6, 5, 6, 7, 6}},
        {"every value equal", {42, 42, 42, 42, 42}},
        {"negative values", {-300, -301, -299, -310, -250}},
        {"the ends of the int16 range", {-32768, 32767, -32768, 32767}},
        {"the ends and the middle", {-32768, 0, 32767}},
        {"the lowest value alone", {-32768, -32768, -32767}},
        {"the highest value alone", {32767, 32766, 32767, 32767}},
        {"the median at the low end of wide distances", {0, 1, 1, 1, 1000, 2000}},
    };
    cases.push_back({"400 values around 800", randomSeries(400, 700, 900, 1)});
    cases.push_back({"400 values over the whole range", randomSeries(400, -32768, 32767, 2)});
    // Only 10, 11 and 12 occur, so nearly every rank falls inside a long run of ties; the odd
    // count makes both middles one element.
    cases.push_back({"399 values of three kinds", randomSeries(399, 10, 12, 3)});
    cases.push_back({"400 negative values just wider than counted", randomSeries(400, -4096, -1, 4)});
    // With values from 100 to 120 and one of 4000 the span is at most 3901, still narrow enough
    // for the counts.
    std::vector<std::int16_t> lopsided = randomSeries(400, 100, 120, 5);
    lopsided[17] = 4000;  // one far value: the distances above the median run out late
    cases.push_back({"400 values with one far above", lopsided});
    return cases;
}

// Whether `tally` holds each value of s as often as s does, and nothing else; leaves it 0.
bool tallied(const std::vector<std::int16_t>& s, std::vector<std::uint64_t>& tally) {
    bool right = true;
    for (std::int16_t x : s)
        right = right && tally[std::size_t(x + 32768)] == std::uint64_t(std::count(s.begin(), s.end(), x));
    // A loop of its own, because a value that occurs twice is also compared twice: clearing its
    // entry after the first comparison would make the second one find 0.
    for (std::int16_t x : s) tally[std::size_t(x + 32768)] = 0;
    // The entries of the series are 0 by now, so anything left was tallied under a value the
    // series does not hold.
    return right && std::all_of(tally.begin(), tally.end(), [](std::uint64_t c) { return c == 0; });
}

// Counted (where the span allows), sorted and as chosen: the reference's ranks, the same tally.
void expectEveryWayRanks(const std::vector<std::int16_t>& s) {
    SCOPED_TRACE(::testing::PrintToString(s));
    const std::size_t n = s.size();
    const std::string expected = shown(referenceRanks(s));
    RankScratch scratch;
    // Fatal, since everything below works in this scratch. The same scratch then serves each way
    // in turn, so one that left it dirty would spoil the next.
    ASSERT_TRUE(prepareRankScratch(scratch, n));
    // Static because the exhaustive test calls this function 2728 times and the tally takes 512
    // KiB. Each call relies on finding it all 0, which the check after each ranking restores.
    static std::vector<std::uint64_t> tally(65536);

    SeriesRanks chosen;
    rankSeries(s.data(), n, scratch, tally.data(), chosen);
    EXPECT_EQ(shown(chosen), expected);
    EXPECT_TRUE(tallied(s, tally));

    SeriesRanks sorted;
    rankBySorting(s.data(), n, scratch, tally.data(), sorted);
    EXPECT_EQ(shown(sorted), expected);
    EXPECT_TRUE(tallied(s, tally));

    const std::int16_t lowest = *std::min_element(s.begin(), s.end()), highest = *std::max_element(s.begin(), s.end());
    // The difference is taken in int and is at most 65535, so it cannot overflow; adding 1 gives
    // the number of counts needed.
    if (std::size_t(highest - lowest) + 1 > kCountedSpan) {
        EXPECT_FALSE(rankedByCounting(lowest, highest, n));
        return;
    }
    // Counts by hand whenever the span fits, even for a series so short that rankedByCounting
    // would refuse it. The index is the distance from the lowest value.
    for (std::int16_t x : s) ++scratch.counts[std::size_t(x - lowest)];
    SeriesRanks counted;
    rankCounts(scratch.counts.data(), lowest, highest, n, tally.data(), counted);
    EXPECT_EQ(shown(counted), expected);
    EXPECT_TRUE(tallied(s, tally));
    // rankCounts must hand the counts back cleared; the second filling below adds to them and
    // would otherwise count everything twice.
    EXPECT_TRUE(std::all_of(scratch.counts.begin(), scratch.counts.end(), [](std::uint32_t c) { return c == 0; }));
    // Without a tally.
    for (std::int16_t x : s) ++scratch.counts[std::size_t(x - lowest)];
    rankCounts(scratch.counts.data(), lowest, highest, n, nullptr, counted);
    EXPECT_EQ(shown(counted), expected);
}

class SeriesRanksTest : public ::testing::TestWithParam<RankCase> {};

TEST_P(SeriesRanksTest, EveryWayGivesTheRanksOfTheSortedSeries) { expectEveryWayRanks(GetParam().series); }

TEST(SeriesRanksTest, EverySeriesOfOneToFiveValuesFromANarrowOrAWideSetIsRankedAsSorted) {
    // The first set spans six values, so all its series go through counting too; the second holds
    // both ends of int16.
    for (const std::vector<std::int16_t>& alphabet :
         {std::vector<std::int16_t>{-2, 0, 1, 3}, std::vector<std::int16_t>{-32768, -1, 0, 32767}}) {
        for (std::size_t n = 1; n <= 5; ++n) {
            // Read as a number in base 4, the digits run through all 4^n series, 1024 of them for
            // five values.
            std::vector<std::size_t> digits(n, 0);
            for (;;) {
                std::vector<std::int16_t> s(n);
                for (std::size_t i = 0; i < n; ++i) s[i] = alphabet[digits[i]];
                expectEveryWayRanks(s);
                // Adds one with carry: a digit that reaches the set's size returns to 0 and the
                // next one advances. For n = 2, {3, 0} becomes {0, 1}; after {3, 3} the carry
                // leaves the last digit, i equals n and the loop ends.
                std::size_t i = 0;
                while (i < n && ++digits[i] == alphabet.size()) digits[i++] = 0;
                if (i == n) break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SeriesRanksTest, ::testing::ValuesIn(rankCases()));

TEST(SeriesRanksTest, OnlyNarrowSeriesAreCounted) {
    EXPECT_TRUE(rankedByCounting(800, 900, 400));
    // Exactly 4096 counts, the widest span accepted; the next line needs one more.
    EXPECT_TRUE(rankedByCounting(-32768, -32768 + 4095, 4096));
    EXPECT_FALSE(rankedByCounting(-32768, -32768 + 4096, 4096));  // wider than the counts
    EXPECT_FALSE(rankedByCounting(0, 100, 5));                     // far more counts than values
    EXPECT_TRUE(rankedByCounting(5, 5, 1));
}

}  // namespace
