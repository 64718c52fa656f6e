// Tests of the picture's raster: exact coverage of rectangles, crisp and anti-aliased lines, circles,
// gradients, one blend per stroke, and clipping.
#include "command/products/quicklook/raster_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

int red(const RasterCanvas& canvas, int x, int y) {
    std::uint8_t rgb[3];
    canvas.pixelAt(x, y, rgb);
    return rgb[0];
}

// Black drawn over white: the share of the pixel covered, from its red byte.
double coverage(const RasterCanvas& canvas, int x, int y) { return (255 - red(canvas, x, y)) / 255.0; }

double totalCoverage(const RasterCanvas& canvas) {
    double sum = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) sum += coverage(canvas, x, y);
    return sum;
}

struct RectCase {
    const char* name;
    double x, y, w, h;
    int px, py;
    int expectedRed;  // 255 * (1 - covered area), rounded half away from zero
};

class FilledRectangle : public ::testing::TestWithParam<RectCase> {};

TEST_P(FilledRectangle, EachPixelGetsTheAreaItCovers) {
    const RectCase& c = GetParam();
    RasterCanvas canvas(12, 12);
    canvas.setColour(0, 0, 0);
    canvas.rectangle(c.x, c.y, c.w, c.h);
    canvas.fill();
    EXPECT_EQ(c.expectedRed, red(canvas, c.px, c.py));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilledRectangle,
    ::testing::Values(RectCase{"WholePixelsInside", 2, 3, 4, 5, 2, 3, 0}, RectCase{"LastPixelInside", 2, 3, 4, 5, 5, 7, 0},
                      RectCase{"LeftOfIt", 2, 3, 4, 5, 1, 3, 255}, RectCase{"RightOfIt", 2, 3, 4, 5, 6, 3, 255},
                      RectCase{"BelowIt", 2, 3, 4, 5, 2, 8, 255},
                      // 0.5 covered: 127.5 rounds to 128.
                      RectCase{"HalfAcross", 1.5, 1, 1, 1, 1, 1, 128}, RectCase{"OtherHalf", 1.5, 1, 1, 1, 2, 1, 128},
                      // 0.25 covered: 191.25.
                      RectCase{"QuarterInTheCorner", 0.5, 0.5, 1, 1, 0, 0, 191},
                      RectCase{"PartlyOffTheCanvas", -3, -3, 4, 4, 0, 0, 0},
                      RectCase{"EntirelyOffTheCanvas", 20, 20, 4, 4, 11, 11, 255}),
    [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST(RasterCanvas, AnOutlineOnHalfPixelsIsOnePixelWideAndLeavesTheInsideAlone) {
    RasterCanvas canvas(10, 10);
    canvas.setColour(0, 0, 0);
    canvas.setLineWidth(1.0);
    canvas.rectangle(2.5, 2.5, 4, 3);  // outline through the centres of pixels 2..6 by 2..5
    canvas.stroke();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool border = (x >= 2 && x <= 6 && (y == 2 || y == 5)) || (y >= 2 && y <= 5 && (x == 2 || x == 6));
            EXPECT_EQ(border ? 0 : 255, red(canvas, x, y)) << x << ", " << y;
        }
}

TEST(RasterCanvas, AVerticalLineOnAPixelCentreIsCrispWithSquareEnds) {
    RasterCanvas canvas(20, 12);
    canvas.setColour(0, 0, 0);
    canvas.setLineWidth(1.0);
    canvas.moveTo(10.5, 2);
    canvas.lineTo(10.5, 8);
    canvas.stroke();
    for (int y = 0; y < 12; ++y) {
        EXPECT_EQ(y >= 2 && y < 8 ? 0 : 255, red(canvas, 10, y)) << y;
        EXPECT_EQ(255, red(canvas, 9, y));
        EXPECT_EQ(255, red(canvas, 11, y));
    }
}

TEST(RasterCanvas, ALineTwoPixelsWideOnAPixelCentreHalfCoversTheRowsBesideIt) {
    RasterCanvas canvas(10, 10);
    canvas.setColour(0, 0, 0);
    canvas.setLineWidth(2.0);
    canvas.moveTo(1, 4.5);
    canvas.lineTo(6, 4.5);
    canvas.stroke();
    EXPECT_EQ(0, red(canvas, 3, 4));
    EXPECT_EQ(128, red(canvas, 3, 3));
    EXPECT_EQ(128, red(canvas, 3, 5));
    EXPECT_EQ(255, red(canvas, 3, 2));
}

TEST(RasterCanvas, AStrokeThatPassesAPixelTwiceBlendsItOnce) {
    RasterCanvas canvas(10, 10);
    canvas.setColour(0, 0, 0);
    canvas.setLineWidth(2.0);
    canvas.setLineJoin(LineJoin::Round);
    canvas.moveTo(1, 4.5);
    canvas.lineTo(8, 4.5);
    canvas.lineTo(1, 4.5);
    canvas.stroke();
    // Blended twice, a half-covered pixel would be 255 / 4.
    EXPECT_EQ(128, red(canvas, 3, 3));
}

struct LineCase {
    const char* name;
    double x0, y0, x1, y1, width;
};

class SlantedLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SlantedLine, CoversAsMuchAsItsAreaAndReachesNeitherFarSide) {
    const LineCase& c = GetParam();
    RasterCanvas canvas(40, 40);
    canvas.setColour(0, 0, 0);
    canvas.setLineWidth(c.width);
    canvas.moveTo(c.x0, c.y0);
    canvas.lineTo(c.x1, c.y1);
    canvas.stroke();
    const double length = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
    // 8 x 8 samples and byte rounding: within a few percent of length x width.
    EXPECT_NEAR(length * c.width, totalCoverage(canvas), 0.03 * length * c.width + 0.5);
    EXPECT_EQ(255, red(canvas, 39, 0));
    EXPECT_EQ(255, red(canvas, 0, 39));
}

INSTANTIATE_TEST_SUITE_P(Cases, SlantedLine,
                         ::testing::Values(LineCase{"Diagonal", 5, 5, 30, 27, 1.6}, LineCase{"Steep", 10, 3, 14, 35, 1.0},
                                           LineCase{"Shallow", 3, 20, 36, 24, 2.0}),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(RasterCanvas, AFilledCircleCoversItsAreaAndItsCentre) {
    RasterCanvas canvas(21, 21);
    canvas.setColour(0, 0, 0);
    canvas.circle(10.5, 10.5, 3.0);
    canvas.fill();
    EXPECT_NEAR(3.14159265358979 * 9.0, totalCoverage(canvas), 0.5);  // pi r^2
    EXPECT_EQ(0, red(canvas, 10, 10));
    EXPECT_EQ(255, red(canvas, 10, 14));  // 3.5 from the centre at its nearest
    EXPECT_EQ(255, red(canvas, 14, 10));
}

TEST(RasterCanvas, AGradientTakesEachRowsColourAtItsCentre) {
    RasterCanvas canvas(3, 10);
    // Black at the bottom edge (y 10) to white at the top (y 0): row y sits at t = (9.5 - y) / 10.
    canvas.fillVerticalGradient(1, 0, 1, 10, 10, 0, {{0.0, 0, 0, 0}, {1.0, 1, 1, 1}});
    EXPECT_EQ(242, red(canvas, 1, 0));  // 0.95 x 255 = 242.25
    EXPECT_EQ(140, red(canvas, 1, 4));  // 0.55 x 255 = 140.25
    EXPECT_EQ(13, red(canvas, 1, 9));   // 0.05 x 255 = 12.75
    EXPECT_EQ(255, red(canvas, 0, 9));  // beside the bar
    EXPECT_EQ(255, red(canvas, 2, 9));
}

TEST(RasterCanvas, AGradientWithAMiddleStopPassesThroughIt) {
    RasterCanvas canvas(1, 4);
    // Red at the top (t 0), white in the middle, blue at the bottom; rows at t = 0.125, 0.375, 0.625, 0.875.
    canvas.fillVerticalGradient(0, 0, 1, 4, 0, 4, {{0.0, 1, 0, 0}, {0.5, 1, 1, 1}, {1.0, 0, 0, 1}});
    std::uint8_t top[3], bottom[3];
    canvas.pixelAt(0, 0, top);
    canvas.pixelAt(0, 3, bottom);
    EXPECT_EQ((std::vector<int>{255, 64, 64}), (std::vector<int>{top[0], top[1], top[2]}));  // 0.25 x 255 = 63.75
    EXPECT_EQ((std::vector<int>{64, 64, 255}), (std::vector<int>{bottom[0], bottom[1], bottom[2]}));
}

TEST(RasterCanvas, ACanvasWithoutPixelsIsNotOk) {
    EXPECT_FALSE(RasterCanvas(0, 10).ok());
    EXPECT_FALSE(RasterCanvas(10, -1).ok());
    EXPECT_TRUE(RasterCanvas(1, 1).ok());
}

TEST(RasterCanvas, ShapesBeyondTheEdgesAreClipped) {
    RasterCanvas canvas(8, 8);
    canvas.setColour(0, 0, 0);
    canvas.setLineWidth(3.0);
    canvas.moveTo(-20, -20);
    canvas.lineTo(30, 30);
    canvas.stroke();
    canvas.circle(-2, 9, 4);
    canvas.fill();
    EXPECT_EQ(0, red(canvas, 4, 4));
    EXPECT_EQ(0, red(canvas, 0, 7));
    EXPECT_EQ(255, red(canvas, 7, 0));
}

TEST(RasterCanvas, BytesAreRoundedAsLroundRoundsThem) {
    // Halves, and the doubles either side of them (the one below 0.5 sums to 1 with 0.5 in a double).
    std::vector<double> values = {0.0, 255.0, 0.5, 127.5, 254.5, 1e-300, 254.99999999999997};
    for (int k = 0; k < 255; ++k) {
        values.push_back(std::nextafter(k + 0.5, 0.0));
        values.push_back(std::nextafter(k + 0.5, 256.0));
        values.push_back(k + 0.25);
    }
    for (double v : values) EXPECT_EQ(std::lround(v), long(roundedByte(v))) << std::hexfloat << v;
}

// A long polyline across bands of rows, with joins and crossings, drawn over colours already there.
void drawBusyStroke(RasterCanvas& canvas) {
    canvas.setColour(0.2, 0.6, 0.9);
    canvas.rectangle(3.3, 7.1, 290.2, 150.6);
    canvas.fill();
    canvas.setColour(0.85, 0.33, 0.0);
    canvas.setLineWidth(1.6);
    canvas.setLineJoin(LineJoin::Round);
    for (int i = 0; i <= 120; ++i) {
        const double x = 2.0 + i * 2.45, y = 100.0 + 90.0 * std::sin(i * 0.7) * std::cos(i * 0.13);
        if (i == 0) canvas.moveTo(x, y); else canvas.lineTo(x, y);
    }
    canvas.stroke();
}

class StrokeOnWorkers : public ::testing::TestWithParam<int> {};

TEST_P(StrokeOnWorkers, GivesThePixelsOfTheCallerAlone) {
    RasterCanvas alone(300, 200), shared(300, 200);
    drawBusyStroke(alone);
    WorkerSet workers{};
    startWorkerSet(workers, GetParam());
    shared.setWorkers(&workers);
    drawBusyStroke(shared);
    endWorkerSet(workers);
    EXPECT_TRUE(alone.pixels() == shared.pixels());
    EXPECT_GT(totalCoverage(alone), 100.0);  // the stroke was drawn
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, StrokeOnWorkers, ::testing::Values(1, 2, 3, 8));

}  // namespace
