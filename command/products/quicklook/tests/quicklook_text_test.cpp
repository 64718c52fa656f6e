// Tests of the picture's text: where the built-in font's ink lands for each alignment, text turned to
// read upwards, texts shortened to fit, and number labels.
#include "command/products/quicklook/quicklook_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Draws black text on a white canvas, reads the pixels back, and compares the box round the dark
// ones with the width that textWidth gives for the same string. The font has to be set on the
// canvas first, since both measuring and drawing depend on it. The remaining tests need no pixels:
// they compare measured widths, shortened strings and number labels directly.
struct Ink {
    // The starting values are inside out, so the first dark pixel replaces all four. A right of -1
    // therefore means that nothing was drawn. Bounds are inclusive pixel indices.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool any() const { return right >= 0; }
};

Ink inkOf(const RasterCanvas& canvas) {
    Ink ink;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            std::uint8_t rgb[3];
            canvas.pixelAt(x, y, rgb);
            // Black over white falls below 200 once about 22% of a pixel is covered (56 / 255), so
            // fainter anti-aliased fringes do not widen the box.
            if (rgb[0] < 200) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
        }
    return ink;
}

struct AlignCase {
    const char* name;
    TextAlign align;
    double anchor;
    double startFromAnchor;  // in text widths: 0 left, -0.5 centre, -1 right
};

class AlignedText : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignedText, InkLiesWithinTheTextsWidthFromWhereItIsAnchoredAndSitsOnTheBaseline) {
    const AlignCase& c = GetParam();
    RasterCanvas canvas(300, 40);
    canvas.setColour(0, 0, 0);
    setFont(canvas, 13, false);
    const std::string text = "64 \xC3\x97 64 \xE2\x86\x92 HH";
    const double width = textWidth(canvas, text);
    drawText(canvas, c.anchor, 25, text, c.align);
    const Ink ink = inkOf(canvas);
    ASSERT_TRUE(ink.any());
    // With a width of 100, the centred case starts at 150 - 0.5 x 100 = 100 and its ink must end
    // near 200.
    const double start = c.anchor + c.startFromAnchor * width;
    EXPECT_GE(ink.left, std::floor(start) - 1);
    EXPECT_LE(ink.right, std::ceil(start + width) + 1);
    EXPECT_GT(ink.right - ink.left, width * 0.8);
    EXPECT_LE(ink.bottom, 25);  // "H" and digits rest on the baseline (row 25 is the one above it)
    EXPECT_GE(ink.bottom, 23);
    EXPECT_LT(ink.top, 25 - 7);  // capitals of a 13-pixel font stand about 9 pixels tall
}

INSTANTIATE_TEST_SUITE_P(Alignments, AlignedText,
                         ::testing::Values(AlignCase{"Left", TextAlign::Left, 20, 0.0},
                                           AlignCase{"Centre", TextAlign::Centre, 150, -0.5},
                                           AlignCase{"Right", TextAlign::Right, 280, -1.0}),
                         [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

TEST(QuicklookText, TextTurnedUpwardsIsTallerThanWideAndCentredOnItsAnchor) {
    RasterCanvas canvas(40, 120);
    canvas.setColour(0, 0, 0);
    setFont(canvas, 13, false);
    const double width = textWidth(canvas, "voxels");
    drawTextUp(canvas, 20, 60, "voxels", TextAlign::Centre);
    const Ink ink = inkOf(canvas);
    ASSERT_TRUE(ink.any());
    EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left));
    // The + 1 turns inclusive rows into edges: ink in rows 40 to 79 spans 40 to 80, centred on 60.
    EXPECT_NEAR(60.0, (ink.top + ink.bottom + 1) / 2.0, 2.0);
    EXPECT_NEAR(width, ink.bottom - ink.top + 1, 3.0);
    EXPECT_LT(ink.right, 20);  // the letters stand left of the baseline, read from the bottom up
    EXPECT_GE(ink.right, 17);
}

TEST(QuicklookText, WiderTextsAreShortenedWithAnEllipsisToFit) {
    RasterCanvas canvas(10, 10);
    setFont(canvas, 12, false);
    const std::string text = "a long title that does not fit in the space it is given";
    const double full = textWidth(canvas, text);
    // At exactly the full width the text must come back unchanged; one pixel less already forces
    // shortening.
    for (double limit : {full, full - 1, full / 2, 30.0}) {
        const std::string fitted = fitText(canvas, text, limit);
        EXPECT_LE(textWidth(canvas, fitted), limit) << limit;
        if (limit < full) {
            // The ellipsis takes three bytes in UTF-8. A result shorter than that would wrap the
            // index and make substr throw.
            EXPECT_EQ("\xE2\x80\xA6", fitted.substr(fitted.size() - 3)) << limit;
            // Found at position 0 means that what precedes the ellipsis is an unaltered beginning
            // of the text.
            EXPECT_EQ(0u, text.find(fitted.substr(0, fitted.size() - 3))) << limit;
        } else {
            EXPECT_EQ(text, fitted);
        }
    }
}

TEST(QuicklookText, BoldTextIsWiderThanRegular) {
    RasterCanvas canvas(10, 10);
    setFont(canvas, 15, false);
    const double regular = textWidth(canvas, "Temporal mean");
    setFont(canvas, 15, true);
    EXPECT_GT(textWidth(canvas, "Temporal mean"), regular);
}

struct LabelCase {
    double value;
    const char* text;
};

class NumberLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(NumberLabel, HasFiveSignificantDigitsAndATrueMinus) {
    EXPECT_EQ(GetParam().text, labelNumber(GetParam().value));
}

// 123456 needs six digits, so it turns to exponent form, rounded to 1.2346. The literal for -3 is
// split because a hex escape would otherwise swallow the digit 3.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberLabel,
    ::testing::Values(LabelCase{0, "0"}, LabelCase{40, "40"}, LabelCase{1075.3, "1075.3"}, LabelCase{19.5812, "19.581"},
                      LabelCase{-3, "\xE2\x88\x92" "3"}, LabelCase{123456, "1.2346e+05"},
                      LabelCase{std::numeric_limits<double>::infinity(), "inf"},
                      LabelCase{-std::numeric_limits<double>::infinity(), "\xE2\x88\x92inf"},
                      LabelCase{std::nan(""), "NaN"}));

}  // namespace
