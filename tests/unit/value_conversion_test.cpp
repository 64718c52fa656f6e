// The conversion of the host's values gives the same floats however it is split over workers.
#include "run/value_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class ValueConversion : public ::testing::TestWithParam<int> {};

TEST_P(ValueConversion, ConvertsEveryValueExactlyWhateverTheWorkerCount) {
    // Long enough to be split, with a short last chunk, and every int16 value in it.
    const std::int32_t count = 5 * (1 << 20) + 12345;
    std::vector<std::int16_t> source(std::size_t(count) + 1);
    for (std::int32_t i = 0; i < count; ++i) source[std::size_t(i)] = std::int16_t(std::uint16_t(i * 40503u));
    source[0] = -32768;
    source[std::size_t(count) - 1] = 32767;
    std::vector<float> target(std::size_t(count) + 1, -1.5f);
    convertVtcValues(source.data(), target.data(), count, GetParam());
    for (std::int32_t i = 0; i < count; ++i) {
        float expected = float(int(source[std::size_t(i)]));
        ASSERT_EQ(std::memcmp(&target[std::size_t(i)], &expected, sizeof expected), 0) << "value " << i;
    }
    EXPECT_EQ(target[std::size_t(count)], -1.5f) << "nothing written past the count";
}

INSTANTIATE_TEST_SUITE_P(Workers, ValueConversion, ::testing::Values(0, 1, 2, 3, 16));

TEST(ValueConversionEdges, WritesNothingForAnEmptyVtc) {
    float target = -1.5f;
    std::int16_t source = 7;
    convertVtcValues(&source, &target, 0, 4);
    EXPECT_EQ(target, -1.5f);
}

}  // namespace
