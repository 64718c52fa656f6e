// Tests of the PNG row filters: the fast code gives the straightforward code's bytes for every width and
// kind of picture, and the choice of filter on a picture worked out by hand.
#include "command/products/quicklook/png_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

struct PictureCase {
    const char* name;
    int height;
    int kind;  // 0 random bytes, 1 only values at the ends and middle of the byte range, 2 smooth, 3 stripes
};

std::vector<std::uint8_t> picture(const PictureCase& c, int width) {
    std::mt19937 random(static_cast<unsigned>(width * 31 + c.kind));
    const std::uint8_t extremes[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k) {
                int v = 0;
                switch (c.kind) {
                    case 0: v = static_cast<int>(random() & 0xFF); break;
                    case 1: v = extremes[random() % 9]; break;
                    case 2: v = x * 5 + y * 3 + k * 50 + static_cast<int>(random() % 3); break;
                    default: v = (x / 4 + y / 3) % 2 ? 240 : 10 + 20 * k; break;
                }
                rgb.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
    return rgb;
}

std::vector<std::uint8_t> filtered(int width, int height, const std::vector<std::uint8_t>& rgb,
                                   PngFilterKernel kernel) {
    std::vector<std::uint8_t> out((static_cast<std::size_t>(width) * 3 + 1) * height, 0xEE);
    filterPngRows(width, height, rgb.data(), out.data(), kernel);
    return out;
}

class PngFiltersTest : public ::testing::TestWithParam<PictureCase> {};

// Widths 1 to 40 reach every place a row can end in the sixteen-byte steps, and some longer rows.
TEST_P(PngFiltersTest, TheFastCodeGivesTheStraightforwardBytesForEveryWidth) {
    const PictureCase& c = GetParam();
    std::vector<int> widths;
    for (int w = 1; w <= 40; ++w) widths.push_back(w);
    for (int w : {255, 1482}) widths.push_back(w);
    for (int width : widths) {
        const std::vector<std::uint8_t> rgb = picture(c, width);
        const std::vector<std::uint8_t> fast = filtered(width, c.height, rgb, PngFilterKernel::kFastest);
        const std::vector<std::uint8_t> plain = filtered(width, c.height, rgb, PngFilterKernel::kPortable);
        ASSERT_EQ(fast, plain) << "width " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngFiltersTest,
                         ::testing::Values(PictureCase{"RandomBytes", 7, 0}, PictureCase{"EndsOfTheRange", 9, 1},
                                           PictureCase{"Smooth", 6, 2}, PictureCase{"Stripes", 8, 3},
                                           PictureCase{"OneRow", 1, 0}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             return std::string(info.param.name);
                         });

class PngFilterChoiceTest : public ::testing::TestWithParam<PngFilterKernel> {};

// A flat picture of 200: on the first row Sub (sum 3 * 56) ties with Paeth and wins as the lower type;
// below it Up (sum 0) ties with Paeth and wins. Each row is its type byte, then its filtered bytes.
TEST_P(PngFilterChoiceTest, AFlatPictureIsSubOnTheFirstRowAndUpBelow) {
    const int width = 7, height = 3;
    const std::vector<std::uint8_t> rgb(width * 3 * height, 200);
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < height; ++y) {
        expected.push_back(y == 0 ? 1 : 2);
        for (int i = 0; i < width * 3; ++i) expected.push_back(y == 0 && i < 3 ? 200 : 0);
    }
    EXPECT_EQ(filtered(width, height, rgb, GetParam()), expected);
}

// One row of 20 pixels rising by 10 per pixel in every colour: Sub leaves 10 after the first pixel
// (sum 3 * 30 + 57 * 10 = 660); Paeth, which predicts the left byte under a row of zeros, ties and
// loses as the higher type; None, Up and Average leave more.
TEST_P(PngFilterChoiceTest, ARampIsSub) {
    const int width = 20;
    std::vector<std::uint8_t> rgb;
    for (int x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k) rgb.push_back(static_cast<std::uint8_t>(30 + 10 * x));
    std::vector<std::uint8_t> expected = {1, 30, 30, 30};
    for (int i = 3; i < width * 3; ++i) expected.push_back(10);
    EXPECT_EQ(filtered(width, 1, rgb, GetParam()), expected);
}

INSTANTIATE_TEST_SUITE_P(Kernels, PngFilterChoiceTest,
                         ::testing::Values(PngFilterKernel::kFastest, PngFilterKernel::kPortable),
                         [](const ::testing::TestParamInfo<PngFilterKernel>& info) {
                             return std::string(info.param == PngFilterKernel::kFastest ? "Fastest" : "Portable");
                         });

}  // namespace
