// Tests of the PNG encoder: the file read back by an independent reader gives the same pixels, for
// images whose rows choose every filter, and nothing for pixels that do not match the size.
#include "command/products/quicklook/png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command/products/quicklook/tests/png_reading.h"

namespace {

struct ImageCase {
    // Becomes part of both the test's name and the temporary file's name, so it must be unique.
    const char* name;
    int width, height;
    int pattern;  // 0 flat, 1 horizontal ramp, 2 vertical ramp, 3 noise, 4 diagonal stripes
};

// Builds the rows from the top, three bytes to a pixel. The result depends on the case alone, so
// two calls with the same case give the same picture.
std::vector<std::uint8_t> makePixels(const ImageCase& c) {
    std::vector<std::uint8_t> rgb;
    // A fixed seed makes the noise the same on each run. The generator below relies on unsigned
    // wrap-around and takes its bytes from bit 16 up, since the low bits of such a generator
    // repeat quickly.
    unsigned state = 12345;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < 3; ++k) {
                int v = 0;
                switch (c.pattern) {
                    case 0: v = 200; break;
                    case 1: v = x * 7 + k * 40; break;
                    case 2: v = y * 11 + k; break;
                    case 3: state = state * 1103515245u + 12345u; v = static_cast<int>(state >> 16); break;
                    default: v = ((x + y) / 3) % 2 ? 250 : 5 * k; break;
                }
                // Ramps wrap at 256: x 39 with k 2 gives 273 + 80 = 353, stored as 97.
                rgb.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
    return rgb;
}

class PngRoundTrip : public ::testing::TestWithParam<ImageCase> {};

TEST_P(PngRoundTrip, TheFileReadBackHasTheSamePixels) {
    const ImageCase& c = GetParam();
    const std::vector<std::uint8_t> rgb = makePixels(c);
    const std::string png = encodeRgbPng(c.width, c.height, rgb);
    ASSERT_FALSE(png.empty());
    const std::string path = ::testing::TempDir() + "png_round_trip_" + c.name + ".png";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the reader opens it.
    std::ofstream(path, std::ios::binary) << png;
    PngPicture picture(path);
    // The reader already holds the decoded pixels, so the file can go before the checks, and a
    // failing check leaves nothing behind.
    std::remove(path.c_str());
    ASSERT_TRUE(picture.ok());
    ASSERT_EQ(c.width, picture.width());
    ASSERT_EQ(c.height, picture.height());
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const PngRgb p = picture.at(x, y);
            const std::size_t i = (static_cast<std::size_t>(y) * c.width + x) * 3;
            // The vectors make a failure print all three colours, and the extra parentheses keep
            // the macro from splitting its arguments at the commas in the braces.
            ASSERT_EQ((std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]}), (std::vector<int>{p.r, p.g, p.b}))
                << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Images, PngRoundTrip,
                         ::testing::Values(ImageCase{"OnePixel", 1, 1, 3}, ImageCase{"Flat", 9, 4, 0},
                                           ImageCase{"HorizontalRamp", 40, 6, 1}, ImageCase{"VerticalRamp", 5, 30, 2},
                                           ImageCase{"Noise", 33, 17, 3}, ImageCase{"Stripes", 64, 48, 4},
                                           // Deflates to more than the compressor's first guess of room.
                                           ImageCase{"LargeNoise", 600, 400, 3},
                                           // Rows deflated in bands, the last of one row.
                                           ImageCase{"BandsAndOneRowMore", 50, 129, 4}),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(PngWriter, TheFileStartsWithTheSignatureAndAHeaderOfItsSize) {
    const std::string png = encodeRgbPng(300, 2, std::vector<std::uint8_t>(300 * 2 * 3, 9));
    // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length 4, type 4, body 13,
    // CRC 4.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));
    // The explicit length of 21 is needed because the text contains zero bytes. The width 300
    // appears as 01 2C, highest byte first.
    EXPECT_EQ(std::string("\0\0\0\x0dIHDR\0\0\x01\x2c\0\0\0\x02\x08\x02\0\0\0", 21), png.substr(8, 21));
    // An IEND chunk has no body, so its 12 bytes, CRC included, are the same in each PNG file.
    EXPECT_EQ(std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12), png.substr(png.size() - 12));
}

class PngOnWorkers : public ::testing::TestWithParam<int> {};

TEST_P(PngOnWorkers, TheFileIsTheSameAsTheCallerAloneWrites) {
    // At 300 rows the image is taller than the 129-row case that already needs several bands, so
    // there is work to share out.
    const ImageCase image{"Noise", 70, 300, 3};
    const std::vector<std::uint8_t> rgb = makePixels(image);
    WorkerSet workers{};
    startWorkerSet(workers, GetParam());
    const std::string shared = encodeRgbPng(image.width, image.height, rgb, &workers);
    // The workers are ended only after the encoder that was handed their address has returned.
    endWorkerSet(workers);
    const std::string alone = encodeRgbPng(image.width, image.height, rgb);
    ASSERT_FALSE(alone.empty());
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the binary
    // contents.
    EXPECT_TRUE(shared == alone) << shared.size() << " bytes against " << alone.size();
}

INSTANTIATE_TEST_SUITE_P(WorkerCounts, PngOnWorkers, ::testing::Values(1, 2, 3, 8));

TEST(PngWriter, PixelsThatDoNotMatchTheSizeGiveNothing) {
    // A 2 by 2 picture needs 12 bytes, so 11 is one short. The next case has matching pixels,
    // none, but a width of zero, so the size alone must be enough to refuse it.
    EXPECT_TRUE(encodeRgbPng(2, 2, std::vector<std::uint8_t>(11)).empty());
    EXPECT_TRUE(encodeRgbPng(0, 2, {}).empty());
    EXPECT_TRUE(encodeRgbPng(2, -1, {}).empty());
}

}  // namespace
