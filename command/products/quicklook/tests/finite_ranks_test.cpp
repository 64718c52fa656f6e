// Tests of the values at ranks: the same as a sorted copy of the finite values gives, for sets in one
// piece and in several, with ties, both signs, zeros of both signs, infinities and NaN, on 1, 2, 3
// and 8 workers.
#include "command/products/quicklook/finite_ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct RankCase {
    const char* name;
    int size;
    int kind;  // 0 spread of both signs, 1 a few values repeated, 2 zeros and tiny values, 3 with non-finite ones
};

std::vector<float> makeValues(const RankCase& c) {
    std::vector<float> values;
    unsigned state = 99;
    for (int i = 0; i < c.size; ++i) {
        state = state * 1664525u + 1013904223u;
        const float r = float(state >> 8) / float(1 << 24);  // [0, 1)
        switch (c.kind) {
            case 0: values.push_back((r - 0.3f) * 4000.0f); break;
            case 1: values.push_back(float(int(r * 5.0f)) * 1.5f); break;
            case 2: values.push_back(r < 0.4f ? (r < 0.2f ? -0.0f : 0.0f) : (r - 0.7f) * 1e-40f); break;
            default: {
                const float special[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                         std::nanf("")};
                values.push_back(r < 0.3f ? special[state % 3] : r * 100.0f - 20.0f);
            }
        }
    }
    return values;
}

// The bits of a value with -0 as 0: what the ranks give for a zero.
std::uint32_t bitsOf(float v) {
    if (v == 0.0f) v = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

class FiniteRanks : public ::testing::TestWithParam<std::tuple<RankCase, int>> {};

TEST_P(FiniteRanks, GiveWhatASortedCopyOfTheFiniteValuesHasThere) {
    const RankCase& c = std::get<0>(GetParam());
    const std::vector<float> values = makeValues(c);
    std::vector<float> sorted;
    for (float v : values)
        if (std::isfinite(v)) sorted.push_back(v);
    std::sort(sorted.begin(), sorted.end());
    WorkerSet workers{};
    startWorkerSet(workers, std::get<1>(GetParam()));
    FiniteBins bins;
    countFiniteBins(values, &workers, bins);
    ASSERT_EQ(bins.finite, sorted.size());
    ASSERT_FALSE(sorted.empty());
    EXPECT_EQ(bitsOf(bins.smallest), bitsOf(sorted.front()));
    EXPECT_EQ(bitsOf(bins.largest), bitsOf(sorted.back()));
    const std::size_t n = sorted.size();
    for (std::size_t rank : {std::size_t(0), std::size_t(1), n / 50, n / 2, n - n / 50 - 1, n - 2, n - 1}) {
        const float got = finiteValueAtRank(values, bins, rank, &workers);
        EXPECT_EQ(bitsOf(got), bitsOf(sorted[rank])) << "rank " << rank << ": " << got << " for " << sorted[rank];
    }
    endWorkerSet(workers);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FiniteRanks,
    ::testing::Combine(::testing::Values(RankCase{"Spread", 3000, 0}, RankCase{"SpreadInPieces", 200001, 0},
                                         RankCase{"Repeated", 140000, 1}, RankCase{"Zeros", 70000, 2},
                                         RankCase{"NonFinite", 90000, 3}, RankCase{"Two", 2, 0}),
                       ::testing::Values(1, 2, 3, 8)),
    [](const ::testing::TestParamInfo<std::tuple<RankCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "On" + std::to_string(std::get<1>(info.param)) + "Workers";
    });

}  // namespace
