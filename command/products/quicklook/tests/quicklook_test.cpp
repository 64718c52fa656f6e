// Tests of the quick-look picture: its size, where voxels land, their colours, the plot, and refusals.
#include "command/products/quicklook/quicklook.h"
#include "command/products/quicklook/quicklook_layout.h"
#include "command/products/quicklook/quicklook_plot.h"
#include "command/products/quicklook/tests/png_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

using Rgb = PngRgb;
// A picture read back from its PNG file.
using Picture = PngPicture;

// Tells uncoloured pixels from coloured ones: the map scales run from red to yellow and from blue
// to cyan, whose components always differ. Black and white count as grey too.
bool isGrey(Rgb c) { return c.r == c.g && c.g == c.b; }

std::string describe(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// x runs fastest, then y, then z. In an 8 by 6 grid the voxel (3, 2, 1) is at (1 * 6 + 2) * 8 + 3
// = 67.
std::size_t voxelIndex(const QuicklookInput& in, int x, int y, int z) {
    return (static_cast<std::size_t>(z) * in.ny + y) * in.nx + x;
}

// A grid whose mean rises with x, with maps that colour nothing until a test sets a voxel.
QuicklookInput makeInput(int nx, int ny, int nz, int maps, int volumes) {
    QuicklookInput in;
    in.title = "run1.nii.gz";
    in.nx = nx, in.ny = ny, in.nz = nz;
    std::size_t voxels = static_cast<std::size_t>(nx) * ny * nz;
    in.meanImage.resize(voxels);
    // The index modulo nx is x, so with 8 columns each row of the grid runs from 500 to 570,
    // whatever y and z are.
    for (std::size_t i = 0; i < voxels; ++i) in.meanImage[i] = 500.0f + 10.0f * static_cast<float>(i % nx);
    // Name, values, and the lower and upper end of the colour scale. The order matters: the colour
    // tests pick a map by its position here, and the name of the outlier map goes with a scale
    // that shows both signs.
    const QuicklookMap kinds[] = {{"TSNR of run1.vtc", {}, 40.0f, 200.0f},
                                  {"Outliers (max stddev) of run1.vtc", {}, 4.0f, 8.0f},
                                  {"1+2 Lagged AutoCorrelation of run1.vtc", {}, 0.3f, 1.0f}};
    for (int m = 0; m < maps; ++m) {
        QuicklookMap map = kinds[m % 3];
        // Zero lies below the lower end of all three scales, so a fresh map leaves each voxel
        // uncoloured.
        map.values.assign(voxels, 0.0f);
        in.maps.push_back(map);
    }
    // Two different repeating patterns, so that the plot has uneven lines to draw: the outliers
    // stay below 17 and the spikes below 5.
    for (int v = 0; v < volumes; ++v) {
        in.outlierCounts.push_back(3 * v % 17);
        in.spikeCounts.push_back(v % 5);
    }
    return in;
}

// Gives each test a folder of its own under the system's temporary folder, and helpers that write
// a picture and look up a voxel's colour in it.
class QuicklookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's files.
        folder_ = fs::temp_directory_path() / ("quicklook_test_" + std::to_string(getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterised test contains a slash, so the path can have more than one
        // new level, which create_directories makes in one call.
        fs::create_directories(folder_);
    }
    // GoogleTest calls this even when an ASSERT has ended the test early, so the files written by
    // a failing test are removed as well.
    void TearDown() override { fs::remove_all(folder_); }
    std::string pathOf(const std::string& name) const { return (folder_ / name).string(); }

    // Writes the picture, requiring success.
    std::string write(const QuicklookInput& in) {
        std::string path = pathOf("quicklook.png"), error;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this method
        // returns a string. After a failure the test goes on, and the reader's ok() then tells
        // whether a picture is there.
        EXPECT_TRUE(writeQuicklookPng(path, in, error)) << error;
        return path;
    }
    // Asks the layout code where the voxel is drawn and reads that pixel, so tests need no pixel
    // positions of their own. Map -1 means the temporal mean; maps count from 0.
    Rgb voxelColour(const QuicklookInput& in, const Picture& picture, int map, int x, int y, int z) {
        int px = -1, py = -1;
        EXPECT_TRUE(quicklookVoxelPixel(in, map, x, y, z, px, py));
        return picture.at(px, py);
    }

    fs::path folder_;
};

// ---- Size -------------------------------------------------------------------------------------

struct SizeCase {
    const char* label;
    int nx, ny, nz, maps, volumes;
};

// GoogleTest finds this function by its argument's type and prints the label on a failure, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would not do, since
// it brings in a second copy of the Test base class.
class QuicklookSizeTest : public QuicklookTest, public ::testing::WithParamInterface<SizeCase> {};

// Callers can learn the size without drawing, so the size announced must agree with the one read
// back from the file, also for inputs with no maps, no volumes or a single voxel.
TEST_P(QuicklookSizeTest, PictureHasTheSizeItAnnounces) {
    const SizeCase& c = GetParam();
    QuicklookInput in = makeInput(c.nx, c.ny, c.nz, c.maps, c.volumes);
    int width = 0, height = 0;
    quicklookSize(in, width, height);
    std::string path = write(in);
    ASSERT_TRUE(fs::exists(path));
    Picture picture(path);
    ASSERT_TRUE(picture.ok());
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    EXPECT_EQ(picture.width(), width);
    EXPECT_EQ(picture.height(), height);
}

INSTANTIATE_TEST_SUITE_P(Inputs, QuicklookSizeTest,
                         ::testing::Values(SizeCase{"ThreeMaps", 8, 6, 4, 3, 20},
                                           SizeCase{"NoMaps", 8, 6, 4, 0, 20},
                                           SizeCase{"NoVolumes", 8, 6, 4, 2, 0},
                                           SizeCase{"OneVolume", 8, 6, 4, 2, 1},
                                           SizeCase{"OneSlice", 5, 3, 1, 1, 3},
                                           SizeCase{"OneVoxel", 1, 1, 1, 1, 2},
                                           SizeCase{"ManySlices", 16, 16, 60, 2, 300},
                                           SizeCase{"TypicalRun", 64, 64, 30, 3, 120}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.label; });

TEST_F(QuicklookTest, EachMapAddsOneRowOfTheSameHeight) {
    int w0, h0, w1, h1, w2, h2;
    quicklookSize(makeInput(8, 6, 4, 0, 10), w0, h0);
    quicklookSize(makeInput(8, 6, 4, 1, 10), w1, h1);
    quicklookSize(makeInput(8, 6, 4, 2, 10), w2, h2);
    EXPECT_GT(h1, h0);
    // The second map must add exactly as much height as the first. The widths are compared below
    // because maps are stacked downwards and must not widen the picture.
    EXPECT_EQ(h2 - h1, h1 - h0);
    EXPECT_EQ(w0, w1);
    EXPECT_EQ(w1, w2);
}

// ---- Where voxels land ------------------------------------------------------------------------

TEST_F(QuicklookTest, YGrowsUpwardsAndXToTheRight) {
    QuicklookInput in = makeInput(10, 12, 2, 1, 5);
    int px0, py0, pxUp, pyUp, pxRight, pyRight;
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, 4, 5, 1, px0, py0));
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, 4, 6, 1, pxUp, pyUp));
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, 5, 5, 1, pxRight, pyRight));
    // Pixel rows count downwards from the top, so a voxel with a higher y must have a smaller py.
    EXPECT_LT(pyUp, py0);
    EXPECT_EQ(pxUp, px0);
    EXPECT_GT(pxRight, px0);
    EXPECT_EQ(pyRight, py0);
}

TEST_F(QuicklookTest, SmallVoxelsAreEnlargedIntoSolidBlocks) {
    QuicklookInput in = makeInput(64, 64, 2, 1, 5);
    // Far above the scale's upper end of 200, so the colour stays at pure yellow, which the loop
    // below expects.
    in.maps[0].values[voxelIndex(in, 20, 30, 1)] = 1000.0f;  // top colour
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    int px, py, pxNext, pyNext;
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, 20, 30, 1, px, py));
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, 21, 30, 1, pxNext, pyNext));
    // The distance between the same spot in two neighbouring voxels is the side of a voxel's block
    // in pixels.
    int side = pxNext - px;
    ASSERT_GE(side, 2) << "a 64-voxel slice must be drawn larger than 64 pixels";
    // Every pixel within the voxel's block is coloured, the pixels just outside it are grey.
    int left = px, top = py;
    while (!isGrey(picture.at(left - 1, py))) --left;
    while (!isGrey(picture.at(px, top - 1))) --top;
    // left and top now mark the block's first coloured pixel, found by walking from the voxel's
    // pixel until grey was met. From there a full square of side by side pixels must be yellow.
    for (int dy = 0; dy < side; ++dy) {
        for (int dx = 0; dx < side; ++dx) {
            Rgb c = picture.at(left + dx, top + dy);
            EXPECT_EQ(c.r, 255);
            EXPECT_EQ(c.g, 255);
            EXPECT_EQ(c.b, 0);
        }
    }
    EXPECT_TRUE(isGrey(picture.at(left + side, top)));
    EXPECT_TRUE(isGrey(picture.at(left, top + side)));
    // The pixel reported for the voxel must itself lie inside the block, between its left edge and
    // its right edge.
    EXPECT_LE(left, px);
    EXPECT_GT(left + side, px);
}

TEST_F(QuicklookTest, LargeStacksShowEvenlySpacedSlicesInOrder) {
    QuicklookInput in = makeInput(8, 8, 100, 1, 5);
    std::vector<int> shown;
    std::vector<int> lefts;
    for (int z = 0; z < in.nz; ++z) {
        int px, py;
        // A slice that is not shown has no pixel, so the return value alone tells which of the 100
        // slices were chosen.
        if (quicklookVoxelPixel(in, 0, 0, 0, z, px, py)) shown.push_back(z), lefts.push_back(px);
    }
    ASSERT_GE(shown.size(), 12u);
    ASSERT_LE(shown.size(), 16u);
    int firstGap = shown[1] - shown[0];
    for (std::size_t i = 1; i < shown.size(); ++i) {
        // An even spacing seldom comes out in whole slices, so gaps may differ from the first by
        // one. The next check wants the slices laid out from left to right in rising order.
        EXPECT_LE(std::abs((shown[i] - shown[i - 1]) - firstGap), 1) << "slice " << shown[i];
        EXPECT_GT(lefts[i], lefts[i - 1]);
    }
    // The stack must be covered to both ends. With a first gap of 7, for example, the first slice
    // shown must be below 7 and the last above 100 - 1 - 7 = 92.
    EXPECT_LT(shown.front(), firstGap);
    EXPECT_GT(shown.back(), in.nz - 1 - firstGap);
}

TEST_F(QuicklookTest, SmallStacksShowEverySlice) {
    QuicklookInput in = makeInput(8, 8, 7, 1, 5);
    for (int z = 0; z < in.nz; ++z) {
        int px, py;
        EXPECT_TRUE(quicklookVoxelPixel(in, 0, 3, 3, z, px, py)) << "slice " << z;
    }
}

TEST_F(QuicklookTest, ChosenSlicesAreShownInsteadOfEvenlySpacedOnes) {
    QuicklookInput in = makeInput(8, 8, 30, 1, 5);
    // Twelve slices crowded at the bottom and one at the very top. No even spacing over 30 slices
    // would give this set, so the loop can tell whether the choice was obeyed.
    in.slices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 29};
    for (int z = 0; z < in.nz; ++z) {
        int px, py;
        bool chosen = z <= 10 || z == 29;
        EXPECT_EQ(quicklookVoxelPixel(in, 0, 3, 3, z, px, py), chosen) << "slice " << z;
    }
    std::string path = write(in);
    Picture picture(path);
    int width = 0, height = 0;
    quicklookSize(in, width, height);
    EXPECT_EQ(picture.width(), width);
}

TEST_F(QuicklookTest, ChosenSlicesMustBeAscendingWithinTheGridAndComplete) {
    // In order: too few slices, two out of order, one past the last slice (29 in a stack of 30), a
    // negative one, and a repeated one.
    const std::vector<std::vector<int>> wrong = {
        {0, 1, 2}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30},
        {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    for (const std::vector<int>& slices : wrong) {
        QuicklookInput in = makeInput(8, 8, 30, 1, 5);
        in.slices = slices;
        std::string error;
        EXPECT_FALSE(writeQuicklookPng(pathOf("refused.png"), in, error));
        EXPECT_NE(error.find("slices to show"), std::string::npos) << error;
        // The input must be refused before a file is created, so that no empty or partial picture
        // is left at the path.
        EXPECT_FALSE(fs::exists(pathOf("refused.png")));
    }
}

TEST_F(QuicklookTest, VoxelPixelRefusesWhatIsNotDrawn) {
    QuicklookInput in = makeInput(8, 6, 4, 1, 5);
    int px, py;
    // Only map 0 exists here. Of the negative numbers -1 alone has a meaning, the temporal mean,
    // so -2 is refused too. The last check takes the far corner voxel of the 8 by 6 by 4 grid, to
    // show that the limits are not one too tight.
    EXPECT_FALSE(quicklookVoxelPixel(in, 1, 0, 0, 0, px, py));   // no second map
    EXPECT_FALSE(quicklookVoxelPixel(in, -2, 0, 0, 0, px, py));
    EXPECT_FALSE(quicklookVoxelPixel(in, 0, 8, 0, 0, px, py));
    EXPECT_FALSE(quicklookVoxelPixel(in, 0, 0, -1, 0, px, py));
    EXPECT_FALSE(quicklookVoxelPixel(in, 0, 0, 0, 4, px, py));
    EXPECT_TRUE(quicklookVoxelPixel(in, -1, 7, 5, 3, px, py));   // the temporal mean
}

// ---- Colours ----------------------------------------------------------------------------------

struct ColourCase {
    const char* label;
    // Used as the index into the maps that makeInput creates, so the numbers must follow the order
    // there.
    int kind;        // 0 TSNR, 1 outliers, 2 autocorrelation
    float value;
    bool coloured;
    Rgb expected;    // when coloured; components may differ by 1 where the scale falls between bytes
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.label; }

class QuicklookColourTest : public QuicklookTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(QuicklookColourTest, VoxelIsColouredAsTheHostWouldShowIt) {
    const ColourCase& c = GetParam();
    QuicklookInput in = makeInput(8, 6, 3, 3, 5);
    QuicklookMap& map = in.maps[c.kind];
    // This voxel lies away from the edges of the grid, so the neighbours checked below exist and
    // are drawn.
    map.values[voxelIndex(in, 3, 2, 1)] = c.value;
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    Rgb got = voxelColour(in, picture, c.kind, 3, 2, 1);
    if (c.coloured) {
        EXPECT_NEAR(got.r, c.expected.r, 1) << describe(got);
        EXPECT_NEAR(got.g, c.expected.g, 1) << describe(got);
        EXPECT_NEAR(got.b, c.expected.b, 1) << describe(got);
    } else {
        EXPECT_TRUE(isGrey(got)) << describe(got);
    }
    // Its neighbours stay grey, and the same voxel in the other maps is not coloured.
    EXPECT_TRUE(isGrey(voxelColour(in, picture, c.kind, 2, 2, 1)));
    EXPECT_TRUE(isGrey(voxelColour(in, picture, c.kind, 3, 3, 1)));
    // The maps are drawn as separate rows of slices, and a value set in one must not colour the
    // same voxel in the next. The modulo takes the last map back to the first.
    EXPECT_TRUE(isGrey(voxelColour(in, picture, (c.kind + 1) % 3, 3, 2, 1)));
}

// The green part grows with the value's place on the scale: a TSNR of 80 is (80 - 40) / (200 - 40)
// = 0.25 of the way, and 0.25 * 255 rounds to 64. For negative outliers the magnitude counts and
// blue replaces red: -6 is halfway from 4 to 8, giving 128. The lower end itself is coloured, a
// value just below it is not, and NaN never is.
INSTANTIATE_TEST_SUITE_P(
    Values, QuicklookColourTest,
    ::testing::Values(
        // TSNR, 40 to 200: red at 40, yellow at 200 and beyond.
        ColourCase{"TsnrAtLower", 0, 40.0f, true, {255, 0, 0}},
        ColourCase{"TsnrQuarter", 0, 80.0f, true, {255, 64, 0}},
        ColourCase{"TsnrHalfway", 0, 120.0f, true, {255, 128, 0}},
        ColourCase{"TsnrAtUpper", 0, 200.0f, true, {255, 255, 0}},
        ColourCase{"TsnrBeyondUpper", 0, 5000.0f, true, {255, 255, 0}},
        ColourCase{"TsnrPlusInfinity", 0, kInf, true, {255, 255, 0}},
        ColourCase{"TsnrJustBelowLower", 0, 39.99f, false, {}},
        ColourCase{"TsnrZero", 0, 0.0f, false, {}},
        ColourCase{"TsnrNaN", 0, kNaN, false, {}},
        ColourCase{"TsnrMinusInfinity", 0, -kInf, false, {}},
        ColourCase{"TsnrNegativeBeyondLower", 0, -100.0f, false, {}},
        // Outliers, 4 to 8 in magnitude: positive red to yellow, negative blue to cyan.
        ColourCase{"OutlierPositiveAtLower", 1, 4.0f, true, {255, 0, 0}},
        ColourCase{"OutlierPositiveHalfway", 1, 6.0f, true, {255, 128, 0}},
        ColourCase{"OutlierPositiveBeyond", 1, 9.5f, true, {255, 255, 0}},
        ColourCase{"OutlierNegativeAtLower", 1, -4.0f, true, {0, 0, 255}},
        ColourCase{"OutlierNegativeHalfway", 1, -6.0f, true, {0, 128, 255}},
        ColourCase{"OutlierNegativeAtUpper", 1, -8.0f, true, {0, 255, 255}},
        ColourCase{"OutlierMinusInfinity", 1, -kInf, true, {0, 255, 255}},
        ColourCase{"OutlierPlusInfinity", 1, kInf, true, {255, 255, 0}},
        ColourCase{"OutlierSmallPositive", 1, 3.99f, false, {}},
        ColourCase{"OutlierSmallNegative", 1, -3.99f, false, {}},
        ColourCase{"OutlierNaN", 1, kNaN, false, {}},
        // Autocorrelation, 0.3 to 1: one-sided.
        ColourCase{"AutocorrHalfway", 2, 0.65f, true, {255, 128, 0}},
        ColourCase{"AutocorrNegative", 2, -0.65f, false, {}},
        ColourCase{"AutocorrBelowLower", 2, 0.29f, false, {}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return info.param.label; });

TEST_F(QuicklookTest, ALoneColouredVoxelIsRingedSoThatItShowsOnBrightTissue) {
    QuicklookInput in = makeInput(8, 6, 3, 1, 5);
    const int x = 6, y = 2, z = 1;  // the mean rises with x: x 6 and 7 are near white
    in.maps[0].values[voxelIndex(in, x, y, z)] = 1000.0f;
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    int px, py, pxNext, pyNext;
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, x, y, z, px, py));
    ASSERT_TRUE(quicklookVoxelPixel(in, 0, x + 1, y, z, pxNext, pyNext));
    const int side = pxNext - px;
    // Along the row to the right, past the voxel's block and within the slice's last voxel: a dark ring.
    ASSERT_GE(side, 10);
    // Taking px as the middle of the block, the search ends just before the far edge of the next
    // voxel, x 7, the last column of the slice. With a side of 10 it covers the offsets 6 to 13,
    // so nothing outside the slice can pass for a ring.
    const int reach = side + side / 2 - 2;
    int darkest = 255;
    // Without a ring these pixels would show the mean at x 7, the brightest of the row, so a value
    // below 80 can come only from the ring. Red is enough to read, as the pixels searched are
    // uncoloured.
    for (int dx = side / 2 + 1; dx <= reach; ++dx) darkest = std::min(darkest, int(picture.at(px + dx, py).r));
    EXPECT_LT(darkest, 80);
    // Two coloured voxels side by side are no lone voxel: no ring beside them.
    QuicklookInput pair = makeInput(8, 6, 3, 1, 5);
    pair.maps[0].values[voxelIndex(pair, x, y, z)] = 1000.0f;
    pair.maps[0].values[voxelIndex(pair, x - 1, y, z)] = 1000.0f;
    Picture paired(write(pair));
    // Ends up as the smallest red value over the same stretch, so the check below says that not
    // one pixel there is dark.
    int lightest = 255;
    for (int dx = side / 2 + 1; dx <= reach; ++dx) lightest = std::min(lightest, int(paired.at(px + dx, py).r));
    EXPECT_GT(lightest, 150);
}

// The first column of the matrix is the step in the world for one voxel along x. A positive first
// entry means x runs to the right, so the right edge is labelled R; a negative one swaps the
// labels. When the step goes mainly along another axis, or is zero, neither side can be named and
// both labels stay empty.
TEST(QuicklookSides, FollowWhereXRunsInTheWorld) {
    const struct {
        const char* what;
        float m[4][4];
        const char* left;
        const char* right;
    } cases[] = {
        {"x towards the right", {{3, 0, 0, -90}, {0, 3, 0, -126}, {0, 0, 3, -72}, {0, 0, 0, 1}}, "L", "R"},
        {"x towards the left (radiological)", {{-3, 0, 0, 90}, {0, 3, 0, -126}, {0, 0, 3, -72}, {0, 0, 0, 1}}, "R", "L"},
        {"slightly oblique", {{2.9f, 0.5f, 0, 0}, {-0.6f, 2.9f, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}, "L", "R"},
        {"x along the anterior axis", {{0, 3, 0, 0}, {3, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}, "", ""},
        {"x along no axis", {{0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, "", ""},
    };
    for (const auto& c : cases) {
        // Starting from a question mark shows that the function itself sets the labels, also when
        // it sets them to empty.
        std::string left = "?", right = "?";
        sideLabels(c.m, left, right);
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(right, c.right) << c.what;
    }
}

// Volumes are numbered from 1 and labelled each step after that: 20 volumes by 5 give 1, 6, 11 and
// 16, as 21 would be past the end. The first volume is labelled even when the step is longer than
// the run, no volumes give no labels, and a step of 0 acts as 1.
TEST(QuicklookVolumeAxis, LabelsEvenlyFromTheFirstVolumeWithoutGaps) {
    const struct {
        int volumes, step;
        std::vector<int> ticks;
    } cases[] = {{20, 2, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}}, {20, 5, {1, 6, 11, 16}}, {1, 1, {1}},
                 {3, 10, {1}},
                 {0, 2, {}},
                 {7, 0, {1, 2, 3, 4, 5, 6, 7}}};
    for (const auto& c : cases) EXPECT_EQ(volumeTicks(c.volumes, c.step), c.ticks) << c.volumes << " by " << c.step;
}

TEST_F(QuicklookTest, OutlierMapWithoutFileNameShowsBothSigns) {
    QuicklookInput in = makeInput(8, 6, 3, 2, 5);
    // The other tests use a name that ends in a file name. Without that ending the map must still
    // be recognised as one whose negative values are coloured; -8 is the end of its scale and so
    // gives cyan.
    in.maps[1].name = "Outliers (max stddev)";
    in.maps[1].values[voxelIndex(in, 1, 1, 1)] = -8.0f;
    in.maps[0].values[voxelIndex(in, 1, 1, 1)] = -8.0f;
    Picture picture(write(in));
    Rgb outlier = voxelColour(in, picture, 1, 1, 1, 1);
    EXPECT_EQ(outlier.r, 0);
    EXPECT_EQ(outlier.g, 255);
    EXPECT_EQ(outlier.b, 255);
    EXPECT_TRUE(isGrey(voxelColour(in, picture, 0, 1, 1, 1)));  // the TSNR map is one-sided
}

TEST_F(QuicklookTest, UncolouredMapVoxelsShowTheTemporalMean) {
    QuicklookInput in = makeInput(8, 6, 3, 2, 5);
    Picture picture(write(in));
    for (int x = 0; x < in.nx; ++x) {
        Rgb mean = voxelColour(in, picture, -1, x, 4, 2);
        ASSERT_TRUE(isGrey(mean));
        for (int m = 0; m < 2; ++m) {
            Rgb shown = voxelColour(in, picture, m, x, 4, 2);
            // Both pixels are checked to be grey, so equal red values mean equal colours.
            EXPECT_EQ(shown.r, mean.r) << "map " << m << " x " << x;
            EXPECT_TRUE(isGrey(shown));
        }
    }
}

TEST_F(QuicklookTest, GreyWindowIgnoresAFewExtremeVoxels) {
    // Means 0..99 across a 10 x 10 slice, with the two ends pushed far out.
    QuicklookInput in = makeInput(10, 10, 1, 0, 5);
    for (int i = 0; i < 100; ++i) in.meanImage[i] = static_cast<float>(i);
    in.meanImage[0] = -1e9f;
    in.meanImage[99] = 1e9f;
    Picture picture(write(in));
    // Turns a position in the 10 by 10 slice into x and y, the reverse of voxelIndex, and returns
    // the red part as the grey level.
    auto grey = [&](int i) { return voxelColour(in, picture, -1, i % 10, i / 10, 0).r; };
    EXPECT_EQ(grey(0), 0);
    EXPECT_EQ(grey(99), 255);
    // Windowed over about 2..97, the middle voxel is mid grey rather than lost at one end.
    int middle = grey(50);
    // The ranks nearest 2 % and 98 % of the 100 sorted values hold 2 and 97, so voxel 50 comes to
    // (50 - 2) / 95 * 255, about 129. Stretched over the two extreme values instead, all voxels
    // between them would have nearly the same grey.
    EXPECT_GE(middle, 115);
    EXPECT_LE(middle, 143);
    EXPECT_LT(grey(30), middle);
    EXPECT_GT(grey(70), middle);
    // 1 and 98 lie just outside the window and must be held at black and white; without that limit
    // they would wrap or overflow a byte.
    EXPECT_EQ(grey(1), 0);
    EXPECT_EQ(grey(98), 255);
}

TEST_F(QuicklookTest, ConstantAndNaNMeansStillDraw) {
    QuicklookInput in = makeInput(6, 6, 1, 1, 5);
    // With all values equal the percentiles coincide, and the window has to be widened before
    // anything is divided by its width.
    for (float& m : in.meanImage) m = 700.0f;
    // A NaN has no place on the grey scale, yet its pixel must still come out as some grey. Which
    // one is left open.
    in.meanImage[voxelIndex(in, 2, 2, 0)] = kNaN;
    in.maps[0].values[voxelIndex(in, 4, 4, 0)] = 100.0f;
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    EXPECT_TRUE(isGrey(voxelColour(in, picture, -1, 2, 2, 0)));
    EXPECT_TRUE(isGrey(voxelColour(in, picture, -1, 1, 1, 0)));
    EXPECT_FALSE(isGrey(voxelColour(in, picture, 0, 4, 4, 0)));
}

// ---- Count plot -------------------------------------------------------------------------------

TEST_F(QuicklookTest, PlotPointsFollowTheCountsInTheirSeriesColours) {
    QuicklookInput in = makeInput(8, 6, 2, 1, 0);
    // The values let the checks compare heights within a series and between the two: 40 occurs
    // twice, 0 occurs in both series, and at volume 1 the spikes lie above the outliers.
    in.outlierCounts = {40, 10, 40, 0};
    in.spikeCounts = {0, 25, 5, 0};
    Picture picture(write(in));
    int x[4], y[4], sx[4], sy[4];
    for (int v = 0; v < 4; ++v) {
        ASSERT_TRUE(quicklookPlotPoint(in, false, v, x[v], y[v]));
        ASSERT_TRUE(quicklookPlotPoint(in, true, v, sx[v], sy[v]));
    }
    for (int v = 1; v < 4; ++v) EXPECT_GT(x[v], x[v - 1]);
    // Both series share one volume axis, so the same volume has the same x in each.
    EXPECT_EQ(x[1], sx[1]);
    EXPECT_LT(y[0], y[1]);          // 40 above 10
    EXPECT_EQ(y[0], y[2]);          // equal counts, equal height
    EXPECT_LT(sy[1], y[1]);         // spikes 25 above outliers 10
    EXPECT_EQ(sy[0], y[3]);         // zero in both series
    // Read where the two series lie far apart, 40 against 0 here and 25 against 10 for the spikes,
    // so neither line covers the other's point. The checks ask for a clearly red and a clearly
    // blue colour and leave the exact shades open.
    Rgb outlier = picture.at(x[0], y[0]);
    Rgb spike = picture.at(sx[1], sy[1]);
    EXPECT_GT(outlier.r, 150) << describe(outlier);
    EXPECT_GT(outlier.r, outlier.b + 100) << describe(outlier);
    EXPECT_GT(spike.b, 150) << describe(spike);
    EXPECT_GT(spike.b, spike.r + 100) << describe(spike);
    int px, py;
    // Volumes count from 0 here, so 4 is the first one past the end of the four counts.
    EXPECT_FALSE(quicklookPlotPoint(in, false, 4, px, py));
    EXPECT_FALSE(quicklookPlotPoint(in, true, -1, px, py));
}

TEST_F(QuicklookTest, NoVolumesGiveNoPlotPoints) {
    QuicklookInput in = makeInput(8, 6, 2, 1, 0);
    int px, py;
    EXPECT_FALSE(quicklookPlotPoint(in, false, 0, px, py));
    EXPECT_FALSE(quicklookPlotPoint(in, true, 0, px, py));
    // The rest of the picture must still be drawn when the plot has nothing to show.
    EXPECT_TRUE(Picture(write(in)).ok());
}

// ---- Carpet ------------------------------------------------------------------------------------

// A carpet of `rows` rows over `volumes` volumes, `perSlice` rows to a slice, every score 0 but
// where a test sets one.
QuicklookCarpet makeCarpet(int rows, int volumes, int perSlice) {
    QuicklookCarpet carpet;
    carpet.rows = rows, carpet.volumes = volumes;
    carpet.scores.assign(static_cast<std::size_t>(rows) * volumes, 0.0f);
    // Integer division gives consecutive rows the same slice: with ten rows to a slice, rows 0 to
    // 9 belong to slice 0 and rows 10 to 19 to slice 1.
    for (int r = 0; r < rows; ++r) carpet.rowSlices.push_back(r / perSlice);
    carpet.assessedVoxels = rows;
    return carpet;
}

// White at 0, red towards +3 and blue towards -3 (full beyond), a fade rounded half up to a byte.
Rgb expectedCarpetColour(double z) {
    // A score of -1.5 fades by half: 127.5 is rounded up to 128, giving (128, 128, 255). The
    // minimum holds scores beyond 3, infinities included, at the full colour.
    double fade = 1.0 - std::min(1.0, std::fabs(z) / 3.0);
    int level = static_cast<int>(std::floor(fade * 255.0 + 0.5));
    return z >= 0 ? Rgb{255, level, level} : Rgb{level, level, 255};
}

TEST_F(QuicklookTest, CarpetCellsShowTheirScoresOnTheDivergingScale) {
    // Covers the middle and ends of the scale, values beyond it on both sides, and two that differ
    // little from an end: -0.01 must already be (254, 254, 255), not white.
    const float scores[] = {0.0f, 0.75f, 1.5f, 3.0f, 40.0f, -0.75f, -1.5f, -3.0f, -kInf, kInf, 2.9f, -0.01f};
    const int n = static_cast<int>(sizeof scores / sizeof scores[0]);
    QuicklookInput in = makeInput(8, 6, 3, 1, n);
    in.carpet = makeCarpet(4, n, 2);
    // Scores are stored row by row, one per volume. Only row 2 is filled, so that a mix-up of rows
    // or columns shows up in row 1, which must stay white.
    for (int t = 0; t < n; ++t) in.carpet.scores[static_cast<std::size_t>(2) * n + t] = scores[t];
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    for (int t = 0; t < n; ++t) {
        int px, py;
        ASSERT_TRUE(quicklookCarpetPixel(in, 2, t, px, py));
        Rgb got = picture.at(px, py), expected = expectedCarpetColour(scores[t]);
        // Compared exactly, unlike the map colours, because the expected colour follows the same
        // rounding.
        EXPECT_EQ(got.r, expected.r) << "score " << scores[t] << " " << describe(got);
        EXPECT_EQ(got.g, expected.g) << "score " << scores[t] << " " << describe(got);
        EXPECT_EQ(got.b, expected.b) << "score " << scores[t] << " " << describe(got);
        ASSERT_TRUE(quicklookCarpetPixel(in, 1, t, px, py));
        Rgb neighbour = picture.at(px, py);
        EXPECT_TRUE(neighbour.r == 255 && neighbour.g == 255 && neighbour.b == 255) << describe(neighbour);
    }
    EXPECT_EQ(expectedCarpetColour(0.75).g, 191);  // the scale by hand: 255 * 0.75 = 191.25
}

TEST_F(QuicklookTest, ASliceWideArtifactIsAVerticalStripeOfSolidCells) {
    QuicklookInput in = makeInput(8, 6, 4, 1, 50);
    in.carpet = makeCarpet(40, 50, 10);  // slices 0 to 3, ten rows each
    // The index counts from 0, so 31 is the 32nd volume. A score of 9 is far beyond 3 and gives
    // pure red.
    for (int r = 20; r < 30; ++r) in.carpet.scores[static_cast<std::size_t>(r) * 50 + 31] = 9.0f;  // slice 2, volume 32
    Picture picture(write(in));
    QuicklookCarpetPlace place;
    ASSERT_TRUE(quicklookCarpetPlace(in, place));
    ASSERT_GE(place.columnWidth, 1);
    ASSERT_GE(place.rowHeight, 1);
    for (int r = 0; r < 40; ++r) {
        // Two columns on each side of the stripe are checked as well, so a stripe that is too wide
        // or moved by one is noticed.
        for (int t = 29; t <= 33; ++t) {
            const bool stripe = t == 31 && r >= 20 && r < 30;
            // Every pixel of the cell, not only its middle.
            for (int dy = 0; dy < place.rowHeight; ++dy) {
                for (int dx = 0; dx < place.columnWidth; ++dx) {
                    Rgb c = picture.at(place.left + t * place.columnWidth + dx, place.top + r * place.rowHeight + dy);
                    // White and full red both have red at 255, so green is what tells a stripe
                    // cell from the others.
                    ASSERT_EQ(c.g, stripe ? 0 : 255) << "row " << r << " volume " << t;
                    ASSERT_EQ(c.r, 255);
                }
            }
        }
    }
}

// The slice map's colour by hand: white to (0.6, 0, 0) at the top of its scale, bytes rounded.
Rgb expectedSliceColour(double fraction, double top) {
    // Fractions beyond the top are held at the darkest colour, (153, 0, 0). A quarter of the way
    // up, green and blue have fallen to 191.
    const double t = std::min(1.0, fraction / top);
    const int fade = static_cast<int>(std::lround((1.0 - t) * 255.0));
    return {static_cast<int>(std::lround((1.0 - 0.4 * t) * 255.0)), fade, fade};
}

TEST_F(QuicklookTest, TheSliceMapColoursEachSliceVolumeOnTheCarpetsColumns) {
    QuicklookInput in = makeInput(8, 6, 4, 1, 12);
    in.carpet = makeCarpet(8, 12, 2);
    // A reference into the input, so the changes made below, also those after the picture is
    // written, are seen by the functions that take the input.
    QuicklookSliceMap& map = in.sliceMap;
    map.volumes = 12, map.slices = 4, map.fractionTop = 0.2;
    map.fractions.assign(48, 0.0f);
    map.flagged.assign(48, 0);
    map.fractions[1 * 12 + 3] = 0.05f;   // a quarter of the scale
    map.fractions[2 * 12 + 7] = 0.5f;    // beyond it
    map.fractions[3 * 12 + 0] = kNaN;    // a slice without assessed voxels
    // Above the top of the scale, so it would be the darkest red if the flag set on the same cell
    // did not take precedence and make it black.
    map.fractions[0 * 12 + 9] = 0.3f;
    map.flagged[0 * 12 + 9] = 1;
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    QuicklookCarpetPlace carpet, place;
    ASSERT_TRUE(quicklookCarpetPlace(in, carpet));
    ASSERT_TRUE(quicklookSliceMapPlace(in, place));
    // The slice map shares the left edge and column width of the carpet, so that a volume stands
    // in one vertical line in both. It must start below the carpet's eight rows.
    EXPECT_EQ(place.left, carpet.left);
    EXPECT_EQ(place.columnWidth, carpet.columnWidth);
    EXPECT_GT(place.top, carpet.top + 8 * carpet.rowHeight);
    for (int z = 0; z < 4; ++z) {
        for (int t = 0; t < 12; ++t) {
            const float f = map.fractions[std::size_t(z) * 12 + std::size_t(t)];
            // The order of the tests is the rule: a flag wins over the fraction, and a NaN has to
            // be caught before the colour is worked out, since it cannot be placed on the scale.
            const Rgb expected = map.flagged[std::size_t(z) * 12 + std::size_t(t)] != 0 ? Rgb{0, 0, 0}
                                 : std::isnan(f)                                      ? Rgb{217, 217, 217}
                                                                                      : expectedSliceColour(f, 0.2);
            const Rgb got = picture.at(place.left + t * place.columnWidth + place.columnWidth / 2,
                                       place.top + z * place.rowHeight + place.rowHeight / 2);
            EXPECT_EQ(got.r, expected.r) << "slice " << z << " volume " << t << " " << describe(got);
            EXPECT_EQ(got.g, expected.g) << "slice " << z << " volume " << t << " " << describe(got);
            EXPECT_EQ(got.b, expected.b) << "slice " << z << " volume " << t << " " << describe(got);
        }
    }
    EXPECT_EQ(expectedSliceColour(0.05, 0.2).g, 191);  // by hand: 255 * 0.75 = 191.25
    // One flag too few for the 4 * 12 = 48 cells. The input check has to notice it, as drawing
    // reads a flag for each cell.
    map.flagged.pop_back();
    std::string error;
    EXPECT_FALSE(checkQuicklookInput(in, error));
    EXPECT_NE(error.find("the slice map has 48 fractions and 47 flags for 48 cells"), std::string::npos) << error;
    // An empty slice map is allowed, but it has no place in the picture, so asking for one is
    // answered with false.
    in.sliceMap = QuicklookSliceMap();
    EXPECT_FALSE(quicklookSliceMapPlace(in, place));
}

TEST_F(QuicklookTest, EveryVolumeGetsAColumnHoweverManyThereAre) {
    const int volumes[] = {1, 7, 400, 3000};
    for (int nt : volumes) {
        QuicklookInput in = makeInput(8, 6, 2, 1, nt);
        in.carpet = makeCarpet(3, nt, 3);
        int width, height;
        quicklookSize(in, width, height);
        QuicklookCarpetPlace place;
        ASSERT_TRUE(quicklookCarpetPlace(in, place)) << nt;
        EXPECT_GE(place.columnWidth, 1) << nt;
        // The right edge of the last column must still be inside the picture, however many volumes
        // there are.
        EXPECT_LE(place.left + nt * place.columnWidth, width) << nt;
        int first, last, y;
        ASSERT_TRUE(quicklookCarpetPixel(in, 0, 0, first, y));
        ASSERT_TRUE(quicklookCarpetPixel(in, 0, nt - 1, last, y));
        // Columns are all the same whole number of pixels wide, so the first and last volume lie
        // exactly nt - 1 widths apart. Rounding each column by itself would break this.
        EXPECT_EQ(last - first, (nt - 1) * place.columnWidth) << nt;
        // One past the last volume and, on the next line, one past the last of the three rows.
        EXPECT_FALSE(quicklookCarpetPixel(in, 0, nt, last, y));
        EXPECT_FALSE(quicklookCarpetPixel(in, 3, 0, last, y));
    }
    // 3000 volumes do not fit the usual width: the picture widens to give each one a pixel.
    int narrow, wide, height;
    QuicklookInput few = makeInput(8, 6, 2, 1, 10), many = makeInput(8, 6, 2, 1, 3000);
    few.carpet = makeCarpet(3, 10, 3);
    many.carpet = makeCarpet(3, 3000, 3);
    quicklookSize(few, narrow, height);
    quicklookSize(many, wide, height);
    // Above 3000 because the columns alone take that many pixels and the margins come on top. The
    // short run shows that the usual width is smaller.
    EXPECT_GT(wide, 3000);
    EXPECT_LT(narrow, 3000);
}

TEST_F(QuicklookTest, CarpetRowsAreAsTallAsTheyCanBeUpToAboutFourHundredPixels) {
    const struct {
        // The height of a row is 400 divided by the number of rows, rounded down but at least 1:
        // three rows get 133 pixels each and 50 rows get 8. With 1000 rows the minimum applies,
        // and the carpet grows taller than 400 pixels.
        int rows, rowHeight;
    } cases[] = {{1, 400}, {3, 133}, {50, 8}, {400, 1}, {1000, 1}};
    for (const auto& c : cases) {
        QuicklookInput in = makeInput(8, 6, 2, 1, 5);
        in.carpet = makeCarpet(c.rows, 5, 1);
        QuicklookCarpetPlace place;
        ASSERT_TRUE(quicklookCarpetPlace(in, place));
        EXPECT_EQ(place.rowHeight, c.rowHeight) << c.rows;
    }
}

TEST_F(QuicklookTest, WithoutCarpetRowsThePictureStillDrawsAndHasNoCells) {
    QuicklookInput in = makeInput(8, 6, 2, 1, 5);
    // The carpet has no rows and only a note about why. That is a valid input, unlike one whose
    // counts and arrays disagree.
    in.carpet.note = "no carpet: there is not enough memory for it";
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    QuicklookCarpetPlace place;
    int px, py;
    EXPECT_FALSE(quicklookCarpetPlace(in, place));
    EXPECT_FALSE(quicklookCarpetPixel(in, 0, 0, px, py));
}

TEST_F(QuicklookTest, ACarpetWhoseArraysDoNotMatchIsRefused) {
    const struct {
        // In order: five scores for 2 * 3 = 6 cells, one slice number for two rows, a negative
        // number of rows, and a negative number of volumes. The last two have arrays that are
        // empty or otherwise harmless, so the sign itself must be checked.
        int rows, volumes, scores, slices;
    } cases[] = {{2, 3, 5, 2}, {2, 3, 6, 1}, {-1, 3, 0, 0}, {2, -3, 0, 2}};
    for (const auto& c : cases) {
        QuicklookInput in = makeInput(8, 6, 2, 1, 5);
        in.carpet.rows = c.rows, in.carpet.volumes = c.volumes;
        in.carpet.scores.assign(static_cast<std::size_t>(c.scores), 0.0f);
        in.carpet.rowSlices.assign(static_cast<std::size_t>(c.slices), 0);
        std::string error;
        EXPECT_FALSE(writeQuicklookPng(pathOf("refused.png"), in, error));
        EXPECT_NE(error.find("the carpet has"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(pathOf("refused.png")));
    }
}

// ---- Empty cases and text ---------------------------------------------------------------------

TEST_F(QuicklookTest, WithoutMapsOnlyTheMeanMosaicIsDrawn) {
    QuicklookInput in = makeInput(8, 6, 3, 0, 5);
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    int px, py;
    EXPECT_FALSE(quicklookVoxelPixel(in, 0, 1, 1, 1, px, py));
    EXPECT_TRUE(isGrey(voxelColour(in, picture, -1, 1, 1, 1)));
}

TEST_F(QuicklookTest, TextsThatAreNotUtf8AreStillDrawn) {
    QuicklookInput in = makeInput(8, 6, 3, 1, 5);
    // Single bytes above 0x7F that do not form UTF-8, and a zero byte. The zero byte is added as a
    // string of its own, because one inside the literal would end the text there.
    in.title = std::string("r\xE9sum\xE9 \xFF\xFE run.nii") + std::string(1, '\0') + "tail";
    // Here a byte that starts a two-byte character is followed by a bracket, and the byte that
    // would complete it comes after that. The coloured voxel below then shows that the drawing
    // went on past the texts.
    in.maps[0].name = "TSNR of \xC3(\xA9.vtc";
    in.maps[0].values[voxelIndex(in, 2, 2, 2)] = 300.0f;
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    Rgb c = voxelColour(in, picture, 0, 2, 2, 2);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 255);
}

TEST_F(QuicklookTest, VeryLongTitleIsShortenedToFit) {
    QuicklookInput in = makeInput(8, 6, 3, 1, 5);
    // Wide letters, far more than fit, in both texts that come from outside. The picture may not
    // grow to hold them: it must keep the width announced.
    in.title = std::string(2000, 'W');
    in.maps[0].name = std::string(2000, 'M');
    int width, height;
    quicklookSize(in, width, height);
    Picture picture(write(in));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width(), width);
    // The right margin stays white on every row: nothing runs off the edge.
    for (int y = 0; y < height; ++y) {
        Rgb c = picture.at(width - 3, y);
        ASSERT_TRUE(c.r == 255 && c.g == 255 && c.b == 255) << "row " << y << " " << describe(c);
    }
}

// ---- Refusals ---------------------------------------------------------------------------------

struct RefusalCase {
    const char* label;
    int nx, ny, nz;
    // How many values to take off the end of the temporal mean and of the second map.
    int meanShortBy, mapShortBy;
    const char* reason;  // part of the error text
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class QuicklookRefusalTest : public QuicklookTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(QuicklookRefusalTest, RefusesInputItCannotDraw) {
    const RefusalCase& c = GetParam();
    // The arrays are built with each side at least 1, because a negative side has no sensible
    // number of voxels. The sides under test are put in afterwards.
    QuicklookInput in = makeInput(std::max(c.nx, 1), std::max(c.ny, 1), std::max(c.nz, 1), 2, 5);
    in.nx = c.nx, in.ny = c.ny, in.nz = c.nz;
    // For a grid without voxels the arrays are emptied, so that the sides are the only thing wrong
    // and the reason given must be about them.
    if (c.nx <= 0 || c.ny <= 0 || c.nz <= 0) {
        in.meanImage.clear();
        for (QuicklookMap& map : in.maps) map.values.clear();
    }
    in.meanImage.resize(in.meanImage.size() - c.meanShortBy);
    in.maps[1].values.resize(in.maps[1].values.size() - c.mapShortBy);
    std::string path = pathOf("refused.png"), error;
    EXPECT_FALSE(writeQuicklookPng(path, in, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(path));
    // Starting from -1 shows that a refused input sets both to 0 and does not just leave them
    // alone.
    int width = -1, height = -1;
    quicklookSize(in, width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    int px, py;
    EXPECT_FALSE(quicklookVoxelPixel(in, -1, 0, 0, 0, px, py));
}

// An 8 by 6 by 4 grid has 192 voxels, hence 191 values when one is taken off. In the last case
// twelve slices of 3000 columns side by side need 36000 pixels even at one pixel per voxel.
INSTANTIATE_TEST_SUITE_P(
    Inputs, QuicklookRefusalTest,
    ::testing::Values(RefusalCase{"NoSlices", 8, 6, 0, 0, 0, "no voxels"},
                      RefusalCase{"NoColumns", 0, 6, 4, 0, 0, "no voxels"},
                      RefusalCase{"NegativeRows", 8, -6, 4, 0, 0, "no voxels"},
                      RefusalCase{"MeanTooShort", 8, 6, 4, 1, 0, "temporal mean has 191 values for 192 voxels"},
                      RefusalCase{"MapTooShort", 8, 6, 4, 0, 1,
                                  "map \"Outliers (max stddev) of run1.vtc\" has 191 values"},
                      RefusalCase{"PictureTooWide", 3000, 1, 12, 0, 0, "more than can be drawn"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.label; });

TEST_F(QuicklookTest, ReportsAPathThatCannotBeWritten) {
    QuicklookInput in = makeInput(8, 6, 3, 1, 5);
    // Two ways to fail: a folder on the way does not exist, and the path is itself a folder. The
    // error has to name the path.
    for (const std::string& path : {pathOf("missing/folder/quicklook.png"), folder_.string()}) {
        std::string error;
        EXPECT_FALSE(writeQuicklookPng(path, in, error)) << path;
        EXPECT_NE(error.find("cannot write " + path), std::string::npos) << error;
    }
    // The writer must not create missing folders on its own.
    EXPECT_FALSE(fs::exists(pathOf("missing")));
}

// ---- Workers ----------------------------------------------------------------------------------

// A picture with something in every part the workers draw: a mean over more values than one
// piece of the grey window's counts, lone and grouped map voxels of both signs, a carpet, a slice map
// and long count series.
QuicklookInput busyInput() {
    QuicklookInput in = makeInput(42, 42, 38, 3, 150);
    unsigned state = 7;
    // Moves the state on, then returns a number from 0 to 999. The comma makes both part of one
    // return, and the fixed seed gives the same input on each call.
    auto next = [&state]() { return state = state * 1103515245u + 12345u, (state >> 8) % 1000u; };
    for (float& m : in.meanImage) m = 200.0f + float(next());
    in.meanImage[5] = kNaN;
    // Compares equal to 0 but has its sign bit set, a case that code working on the bits of a
    // float has to get right.
    in.meanImage[9] = -0.0f;
    for (QuicklookMap& map : in.maps)
        for (std::size_t i = 0; i < map.values.size(); i += 37 + next() % 50)
            map.values[i] = (next() % 2 == 0 ? -1.0f : 1.0f) * float(next()) / 4.0f;
    in.carpet = makeCarpet(90, 150, 9);
    // Gives scores from about -4.2 to 4.2, so some lie beyond the full colour at 3 on both sides.
    for (float& z : in.carpet.scores) z = (float(next()) - 500.0f) / 120.0f;
    in.carpet.scores[17] = kNaN;
    QuicklookSliceMap& slices = in.sliceMap;
    slices.volumes = 150, slices.slices = 38;
    for (int i = 0; i < 150 * 38; ++i) {
        slices.fractions.push_back(float(next()) / 10000.0f);
        // Flags only a small share of the cells, so that both flagged and coloured cells are
        // drawn.
        slices.flagged.push_back(next() % 97 == 0 ? 1 : 0);
    }
    return in;
}

class QuicklookOnWorkers : public ::testing::TestWithParam<int> {};

TEST_P(QuicklookOnWorkers, DrawsTheSameBytesAsTheCallerAlone) {
    QuicklookInput in = busyInput();
    // Drawn once, by the first worker count to run, and reused by the others, which is possible
    // because busyInput returns the same input each time. It must come before in.workers is set,
    // so that the caller draws it alone.
    static const std::string alone = [&in] {
        std::string png, error;
        EXPECT_TRUE(quicklookPngBytes(in, png, error)) << error;
        return png;
    }();
    ASSERT_FALSE(alone.empty());
    WorkerSet workers{};
    startWorkerSet(workers, GetParam());
    // The input holds only the address, so the set must be started before drawing and ended after
    // the last use.
    in.workers = &workers;
    std::string png, error;
    EXPECT_TRUE(quicklookPngBytes(in, png, error)) << error;
    endWorkerSet(workers);
    // A plain comparison, so that a failure prints the two sizes and not the contents of the
    // pictures.
    EXPECT_TRUE(png == alone) << png.size() << " bytes against " << alone.size();
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, QuicklookOnWorkers, ::testing::Values(1, 2, 3, 8));

}  // namespace
