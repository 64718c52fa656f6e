// Writing maps as 3-D float32 NIfTI-1 files: header fields, geometry of the source, values and refusals.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <nifti2_io.h>
#endif

#include <array>
#include <cstring>
#include <filesystem>
#include <limits>

#include "nifti/tests/nifti_fixture.h"
#include "nifti/vtc_volume.h"
#include "nifti/map_writer.h"
#include "nifti/vtc_loader.h"

namespace {

// Writes maps through writeNiftiFloatVolume and reads the files back as raw bytes, so that each
// header field is checked at its fixed offset and each value by its bit pattern. The first helpers
// supply a volume with file geometry, a set of awkward values and the value check that several
// tests share. Compressed output is inflated and compared with the plain file of the same map, and
// natively also read by the NIfTI library. The refusal tests compare the whole error text. All
// output goes to the fixture folder, so each test picks its own file names.
std::string pathFor(const std::string& name) { return fixtureFolder() + name; }

// The voxel sizes, offsets and matrix entries differ from one another, so a swapped field shows
// up. nt is 5 although a map has three dimensions: the tests expect dim[0] to be 3, not 4.
VtcVolume fileLike() {
    VtcVolume like;
    like.nx = 3;
    like.ny = 2;
    like.nz = 2;
    like.nt = 5;
    like.fromFile = true;
    like.voxelSize[0] = 2.5f;
    like.voxelSize[1] = 3.0f;
    like.voxelSize[2] = 3.5f;
    like.qformCode = 1;
    like.sformCode = 4;
    like.quatern[0] = 0.125f;
    like.quatern[1] = -0.25f;
    like.quatern[2] = 0.5f;
    like.qoffset[0] = 90;
    like.qoffset[1] = -126.5f;
    like.qoffset[2] = -72;
    like.qfac = -1;
    const float rows[4][4] = {{-2.5f, 0.1f, 0, 90}, {0, 3, 0.5f, -126}, {0.2f, 0, 3.5f, -72}, {0, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) like.sform[i][j] = rows[i][j];
    return like;
}

// A ramp from -1.0 in steps of 0.5, with indexes 2 to 5 replaced by values that a conversion
// through text or arithmetic could lose: negative zero, NaN, infinity and the smallest subnormal.
std::vector<float> mapValues() {
    std::vector<float> v(12);
    for (int i = 0; i < 12; ++i) v[i] = 0.5f * i - 1.0f;
    v[2] = -0.0f;
    v[3] = std::numeric_limits<float>::quiet_NaN();
    v[4] = std::numeric_limits<float>::infinity();
    v[5] = std::numeric_limits<float>::denorm_min();
    return v;
}

void expectValues(const std::vector<unsigned char>& bytes, const std::vector<float>& values) {
    // 348 header bytes and 4 extension bytes come before the data, so twelve floats make 352 + 48
    // = 400 bytes. On a mismatch the helper returns here, before it reads past the end. Below,
    // bits are compared because NaN is unequal to itself and -0.0 equals 0.0.
    ASSERT_EQ(bytes.size(), 352 + 4 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(static_cast<std::uint32_t>(int32At(bytes, 352 + 4 * i)), bitsOf(values[i])) << "value " << i;
}

TEST(MapWriter, WritesTheSourceGeometryAndTheValuesBitForBit) {
    const VtcVolume like = fileLike();
    const std::vector<float> values = mapValues();
    const std::string path = pathFor("map_geometry.nii");
    std::string error;
    ASSERT_TRUE(writeNiftiFloatVolume(path, like, values.data(), error)) << error;
    const std::vector<unsigned char> b = readFileBytes(path);
    // readFileBytes gives an empty vector for a file it cannot open, so the size is settled before
    // fields are read, among them b[123], which has no bounds check.
    ASSERT_GE(b.size(), 352u);
    EXPECT_EQ(int32At(b, 0), 348);
    // dim[0] is the number of dimensions, followed by nx, ny and nz.
    const std::int16_t dims[8] = {3, 3, 2, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(int16At(b, 40 + 2 * i), dims[i]) << "dim " << i;
    EXPECT_EQ(int16At(b, 70), 16);  // float32
    EXPECT_EQ(int16At(b, 72), 32);
    EXPECT_EQ(bitsOf(floatAt(b, 76)), bitsOf(-1.0f));  // qfac
    EXPECT_EQ(bitsOf(floatAt(b, 80)), bitsOf(2.5f));
    EXPECT_EQ(bitsOf(floatAt(b, 84)), bitsOf(3.0f));
    EXPECT_EQ(bitsOf(floatAt(b, 88)), bitsOf(3.5f));
    // NIfTI-1 keeps the data offset as a float, hence the comparison with 352.0f.
    EXPECT_EQ(bitsOf(floatAt(b, 108)), bitsOf(352.0f));
    EXPECT_EQ(b[123], 2 | 8);  // mm, seconds
    EXPECT_EQ(int16At(b, 252), 1);
    EXPECT_EQ(int16At(b, 254), 4);
    // The three quaternion parts start at 256, the three offsets at 268 and the matrix rows at
    // 280, 16 bytes apart. Row 2, column 3 is thus at 280 + 32 + 12 = 324. The fourth matrix row
    // has no place in the header.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bitsOf(floatAt(b, 256 + 4 * i)), bitsOf(like.quatern[i])) << "quatern " << i;
        EXPECT_EQ(bitsOf(floatAt(b, 268 + 4 * i)), bitsOf(like.qoffset[i])) << "qoffset " << i;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(bitsOf(floatAt(b, 280 + 16 * i + 4 * j)), bitsOf(like.sform[i][j])) << "srow " << i << j;
    }
    // The explicit length keeps the closing zero byte in the comparison; without it the string
    // would end after three characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()) + 344, 4), std::string("n+1\0", 4));
    expectValues(b, values);
}

TEST(MapWriter, GivesAGeneratedVolumeAPlainScalingSform) {
    VtcVolume like;  // as the phantom leaves it: 3 mm voxels, nothing from a file
    like.nx = 4;
    like.ny = 1;
    like.nz = 3;
    const std::vector<float> values(12, 7.25f);
    const std::string path = pathFor("map_generated.nii");
    std::string error;
    ASSERT_TRUE(writeNiftiFloatVolume(path, like, values.data(), error)) << error;
    const std::vector<unsigned char> b = readFileBytes(path);
    ASSERT_GE(b.size(), 352u);
    EXPECT_EQ(int16At(b, 252), 0);  // no qform
    EXPECT_EQ(int16At(b, 254), 1);  // scanner-based sform
    // The 3 mm voxel size stands on the diagonal and the offsets are zero, so voxel (1, 0, 2) lies
    // at (3, 0, 6) mm.
    const float rows[3][4] = {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(floatAt(b, 280 + 16 * i + 4 * j), rows[i][j]) << "srow " << i << j;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(floatAt(b, 76 + 4 * i), 3.0f);
    expectValues(b, values);
}

TEST(MapWriter, CompressesWhenTheNameEndsInGz) {
    const VtcVolume like = fileLike();
    const std::vector<float> values = mapValues();
    std::string error;
    ASSERT_TRUE(writeNiftiFloatVolume(pathFor("map_plain.nii"), like, values.data(), error)) << error;
    ASSERT_TRUE(writeNiftiFloatVolume(pathFor("map_packed.nii.gz"), like, values.data(), error)) << error;
    const std::vector<unsigned char> packed = readFileBytes(pathFor("map_packed.nii.gz"));
    ASSERT_GE(packed.size(), 2u);
    // The two bytes that open every gzip member. They are checked apart because readGzipBytes
    // would also pass an uncompressed file through.
    EXPECT_EQ(packed[0], 0x1f);
    EXPECT_EQ(packed[1], 0x8b);
    EXPECT_EQ(readGzipBytes(pathFor("map_packed.nii.gz")), readFileBytes(pathFor("map_plain.nii")));
}

// Maps of several compressor steps (the writer hands out a mebibyte at a time), and one of a
// single voxel: what zlib inflates is what the plain file holds, and the NIfTI library reads the
// values back (natively).
class LargeOrTinyMaps : public ::testing::TestWithParam<std::array<std::int32_t, 3>> {};

TEST_P(LargeOrTinyMaps, InflateToThePlainFileAndReadInTheNiftiLibrary) {
    const std::array<std::int32_t, 3> grid = GetParam();
    VtcVolume like = fileLike();
    like.nx = grid[0];
    like.ny = grid[1];
    like.nz = grid[2];
    // Each factor is widened first, so the product is formed in size_t and not in 32-bit
    // arithmetic.
    const std::size_t count = std::size_t(grid[0]) * std::size_t(grid[1]) * std::size_t(grid[2]);
    std::vector<float> values(count);
    std::uint32_t state = 7;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
        // platform. The shift leaves 24 bits, which a float holds exactly, and the division by a
        // power of two loses nothing.
        state = state * 1103515245u + 12345u;
        values[i] = i % 3 == 0 ? 0.0f : float(state >> 8) / 4096.0f;  // some runs, mostly noise
    }
    // The three grids have 1, 552960 and 1474560 voxels, so the count alone keeps their files
    // apart. The larger two hold about 2.1 and 5.6 MiB of values.
    const std::string name = "map_" + std::to_string(count);
    std::string error;
    ASSERT_TRUE(writeNiftiFloatVolume(pathFor(name + ".nii"), like, values.data(), error)) << error;
    ASSERT_TRUE(writeNiftiFloatVolume(pathFor(name + ".nii.gz"), like, values.data(), error)) << error;
    const std::vector<unsigned char> plain = readFileBytes(pathFor(name + ".nii"));
    expectValues(plain, values);
    EXPECT_EQ(readGzipBytes(pathFor(name + ".nii.gz")), plain);
#ifndef _WIN32
    // The second argument asks the library to load the values as well as the header.
    nifti_image* image = nifti_image_read(pathFor(name + ".nii.gz").c_str(), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->nx, grid[0]);
    EXPECT_EQ(image->ny, grid[1]);
    EXPECT_EQ(image->nz, grid[2]);
    EXPECT_EQ(image->datatype, 16);  // float32
    // Must hold before the memcmp below, which reads count floats from the library's buffer.
    ASSERT_EQ(std::size_t(image->nvox), count);
    EXPECT_EQ(0, std::memcmp(image->data, values.data(), count * sizeof(float)));
    nifti_image_free(image);
#endif
}

INSTANTIATE_TEST_SUITE_P(Grids, LargeOrTinyMaps,
                         ::testing::Values(std::array<std::int32_t, 3>{1, 1, 1}, std::array<std::int32_t, 3>{96, 96, 60},
                                           std::array<std::int32_t, 3>{128, 128, 90}));

TEST(MapWriter, KeepsTheTransformsOfARealSourceFile) {
    const std::string source = "/usr/lib/python3/dist-packages/nibabel/tests/data/functional.nii";
    // The source belongs to an installed package, so its absence skips the test and does not fail
    // it.
    if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is not installed";
#ifdef _WIN32
    GTEST_SKIP() << "the Win32 build reads no NIfTI";
#endif
    VtcVolume like;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(source, like, error)) << error;
    const std::vector<float> values(static_cast<std::size_t>(like.nx) * like.ny * like.nz, 1.0f);
    const std::string path = pathFor("functional_map.nii");
    ASSERT_TRUE(writeNiftiFloatVolume(path, like, values.data(), error)) << error;
    const std::vector<unsigned char> in = readFileBytes(source);
    const std::vector<unsigned char> out = readFileBytes(path);
    ASSERT_GE(out.size(), 352u);
    // pixdim[0..3], then qform_code through srow_z: the same bytes as the source's header.
    EXPECT_TRUE(std::equal(in.begin() + 76, in.begin() + 92, out.begin() + 76));
    // From qform_code at 252 to the end of srow_z at 280 + 3 * 16 = 328, end excluded.
    EXPECT_TRUE(std::equal(in.begin() + 252, in.begin() + 328, out.begin() + 252));
    EXPECT_EQ(int16At(out, 42), 17);
    EXPECT_EQ(int16At(out, 44), 21);
    EXPECT_EQ(int16At(out, 46), 3);
}

struct WriteRefusal {
    const char* name;
    const char* file;  // "@" is the fixture folder
    std::int32_t nx;
    const char* message;  // "@" is the path
    const char* reason;   // what the system said, natively (Windows' calls leave errno unset)
};

class RefusesToWrite : public ::testing::TestWithParam<WriteRefusal> {};

TEST_P(RefusesToWrite, WithAMessageNamingThePath) {
    const WriteRefusal& c = GetParam();
    std::string path = c.file;
    // Each case's file and message contain one "@". Without it find returns npos and replace
    // throws.
    path.replace(path.find('@'), 1, fixtureFolder());
    VtcVolume like;
    like.nx = c.nx;
    like.ny = 2;
    like.nz = 2;
    // Enough for the largest grid used here, 4 x 2 x 2.
    const std::vector<float> values(16, 1.0f);
    std::string error;
    EXPECT_FALSE(writeNiftiFloatVolume(path, like, values.data(), error));
    std::string expected = c.message;
    expected.replace(expected.find('@'), 1, path);
#if !defined(_WIN32)
    expected += c.reason;
#endif
    EXPECT_EQ(error, expected);
    // A refusal must not leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The lambda uses each case's name as its test name, so names must be unique and hold no spaces or
// punctuation. EmptyGrid sets only nx to 0, and the message still reports all three axes.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesToWrite,
    ::testing::Values(WriteRefusal{"UnknownEnding", "@map.img", 4, "@: a map file name must end in .nii or .nii.gz", ""},
                      WriteRefusal{"EmptyGrid", "@empty_map.nii", 0,
                                   "@: a map needs 1 to 32767 voxels along each axis, not 0 x 2 x 2", ""},
                      WriteRefusal{"MissingFolder", "@no/such/folder/map.nii", 4, "cannot write @", ": no such file or folder"}),
    [](const ::testing::TestParamInfo<WriteRefusal>& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// A device that is always full (/dev/full) under a map's name: the reason is the system's, in words.
TEST(MapWriter, AFullDeviceIsNamedAsThat) {
    for (const char* name : {"full_map.nii", "full_map.nii.gz"}) {
        const std::string path = fixtureFolder() + name;
        // create_symlink throws if the name is taken, so a link left by an earlier failed run has
        // to go first.
        std::filesystem::remove(path);
        // The link gives the device a name with an accepted ending, so the call gets past the name
        // check to the writing itself.
        std::filesystem::create_symlink("/dev/full", path);
        VtcVolume like;
        like.nx = 4;
        like.ny = 2;
        like.nz = 2;
        const std::vector<float> values(16, 1.0f);
        std::string error;
        EXPECT_FALSE(writeNiftiFloatVolume(path, like, values.data(), error));
        EXPECT_EQ(error, "cannot write " + path + ": no space left on device");
        // Removes the link, not the device it points to.
        std::filesystem::remove(path);
    }
}
#endif

}  // namespace
