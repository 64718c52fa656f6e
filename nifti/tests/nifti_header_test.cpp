// Reading NIfTI-1 and NIfTI-2 headers: versions, byte orders, names against magic, the data offset rule, scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nifti/nifti_header.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

NiftiFixture fixture(int version, bool big = false) {
    NiftiFixture f;
    f.version = version;
    f.bigEndian = big;
    const std::int64_t dims[8] = {4, 5, 4, 3, 7, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    f.pixdim[1] = 2.5;
    f.pixdim[4] = 1.25;
    f.sformCode = 2;
    const double rows[3][4] = {{-2.5, 0, 0, 60}, {0, 3, 0.25, -80}, {0, 0, 3.5, -40}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) f.srow[i][j] = rows[i][j];
    return f;
}

bool parse(const NiftiFixture& f, bool pairName, NiftiHeader& h, std::string& error) {
    const std::vector<unsigned char> bytes = f.bytes();
    return parseNiftiHeader(bytes.data(), bytes.size(), "x", pairName, h, error);
}

struct VersionCase {
    const char* name;
    int version;
    bool big;
};

class ReadsEveryVersionAndByteOrder : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReadsEveryVersionAndByteOrder, WithTheSameFields) {
    const VersionCase& c = GetParam();
    NiftiHeader h;
    std::string error;
    ASSERT_TRUE(parse(fixture(c.version, c.big), false, h, error)) << error;
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.headerSize, c.version == 1 ? 348u : 540u);
    EXPECT_FALSE(h.pair);
    const std::int64_t dims[5] = {4, 5, 4, 3, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.dim[i], dims[i]) << "dim " << i;
    EXPECT_EQ(h.datatype, 4);
    EXPECT_EQ(h.bytesPerValue, 2);
    EXPECT_EQ(h.swapSize, c.big ? 2 : 0);
    EXPECT_EQ(bitsOf(h.pixdim[1]), bitsOf(2.5f));
    EXPECT_EQ(bitsOf(h.pixdim[4]), bitsOf(1.25f));
    EXPECT_EQ(h.transforms.sformCode, 2);
    EXPECT_EQ(bitsOf(h.voxelToWorld[1][2]), bitsOf(0.25f));
    EXPECT_EQ(bitsOf(h.voxelToWorld[0][3]), bitsOf(60.0f));
    EXPECT_EQ(h.dataOffset, c.version == 1 ? 352u : 544u);
    EXPECT_EQ(h.offsetNote, "");
}

INSTANTIATE_TEST_SUITE_P(Versions, ReadsEveryVersionAndByteOrder,
                         ::testing::Values(VersionCase{"Nifti1Little", 1, false}, VersionCase{"Nifti1Big", 1, true},
                                           VersionCase{"Nifti2Little", 2, false}, VersionCase{"Nifti2Big", 2, true}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

// The values of a single file start after its header: an offset before that, or no number at
// all, is read as the minimum, with a note; in a pair the minimum is the data file's start.
struct OffsetCase {
    const char* name;
    int version;
    bool pair;
    double stated;
    std::uint64_t used;
    const char* note;  // "" for none; "x" is the path
};

class AppliesTheDataOffsetRule : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(AppliesTheDataOffsetRule, AndSaysWhenItMovesTheOffset) {
    const OffsetCase& c = GetParam();
    NiftiFixture f = fixture(c.version);
    f.pair = c.pair;
    f.voxOffset = c.stated;
    NiftiHeader h;
    std::string error;
    ASSERT_TRUE(parse(f, c.pair, h, error)) << error;
    EXPECT_EQ(h.dataOffset, c.used);
    EXPECT_EQ(h.offsetNote, c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, AppliesTheDataOffsetRule,
    ::testing::Values(
        OffsetCase{"AtTheMinimum", 1, false, 352, 352, ""},
        OffsetCase{"AfterExtensions", 1, false, 480, 480, ""},
        OffsetCase{"FractionTruncated", 1, false, 400.75, 400, ""},
        OffsetCase{"AtTheHeadersEnd", 1, false, 348, 352,
                   "x: vox_offset 348 is not a valid data offset for a single file (352 at the least); the values are "
                   "read from byte 352"},
        OffsetCase{"Zero", 1, false, 0, 352,
                   "x: vox_offset 0 is not a valid data offset for a single file (352 at the least); the values are read "
                   "from byte 352"},
        OffsetCase{"Negative", 1, false, -16, 352,
                   "x: vox_offset -16 is not a valid data offset for a single file (352 at the least); the values are "
                   "read from byte 352"},
        OffsetCase{"NotANumber", 1, false, kNaN, 352,
                   "x: vox_offset nan is not a valid data offset for a single file (352 at the least); the values are "
                   "read from byte 352"},
        OffsetCase{"Infinite", 1, false, kInf, 352,
                   "x: vox_offset inf is not a valid data offset for a single file (352 at the least); the values are "
                   "read from byte 352"},
        OffsetCase{"MinusInfinity", 1, false, -kInf, 352,
                   "x: vox_offset -inf is not a valid data offset for a single file (352 at the least); the values are "
                   "read from byte 352"},
        OffsetCase{"FarBeyondAnyFile", 1, false, 1e30, std::uint64_t(1) << 62, ""},
        OffsetCase{"Nifti2AtItsMinimum", 2, false, 544, 544, ""},
        OffsetCase{"Nifti2BelowItsMinimum", 2, false, 352, 544,
                   "x: vox_offset 352 is not a valid data offset for a single file (544 at the least); the values are "
                   "read from byte 544"},
        OffsetCase{"PairAtItsStart", 1, true, 0, 0, ""},
        OffsetCase{"PairInside", 2, true, 16, 16, ""},
        OffsetCase{"PairNegative", 1, true, -4, 0,
                   "x: vox_offset -4 is not a valid data offset; the values are read from the start of the data file"}),
    [](const ::testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

TEST(NiftiHeader, GivesTheScalingFieldsAsTheyAreWithNoNumberAsZero) {
    const struct {
        int version;
        double slope, inter;
        double wantSlope, wantInter;
    } cases[] = {{1, 2.5, 100, 2.5, 100},       {1, kNaN, 4, 0, 4}, {1, 0.0754, kInf, 0.0754f, 0},
                 {2, 0.1, -3.25, 0.1, -3.25}, {2, kNaN, kNaN, 0, 0}};
    for (const auto& c : cases) {
        NiftiFixture f = fixture(c.version);
        f.sclSlope = c.slope;
        f.sclInter = c.inter;
        NiftiHeader h;
        std::string error;
        ASSERT_TRUE(parse(f, false, h, error)) << error;
        EXPECT_EQ(h.sclSlope, c.wantSlope) << c.version << " " << c.slope;
        EXPECT_EQ(h.sclInter, c.wantInter) << c.version << " " << c.inter;
    }
}

// Refusals, each one line, and never a line of the library's own on standard error.
struct HeaderRefusal {
    const char* name;
    bool pairName;
    void (*change)(NiftiFixture& f);
    std::size_t keep;     // bytes of the header handed over; 0: all
    const char* message;  // "x" is the path
};

class RefusesHeaders : public ::testing::TestWithParam<HeaderRefusal> {};

TEST_P(RefusesHeaders, WithOneLineAndNothingOnStandardError) {
    const HeaderRefusal& c = GetParam();
    NiftiFixture f = fixture(1);
    c.change(f);
    std::vector<unsigned char> bytes = f.bytes();
    if (c.keep > 0) bytes.resize(c.keep);
    NiftiHeader h;
    std::string error;
    StderrCapture captured;
    EXPECT_FALSE(parseNiftiHeader(bytes.data(), bytes.size(), "x", c.pairName, h, error));
    EXPECT_EQ(captured.text(), "");
    EXPECT_EQ(error, c.message);
}

void unchanged(NiftiFixture&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesHeaders,
    ::testing::Values(
        HeaderRefusal{"TooShort", false, unchanged, 3, "x is not a NIfTI file (too short for a header)"},
        HeaderRefusal{"CutInsideTheHeader", false, unchanged, 200, "x is not a NIfTI file (too short for a header)"},
        HeaderRefusal{"OtherHeaderSize", false, [](NiftiFixture& f) { f.sizeofHdr = 349; }, 0, "x is not a NIfTI file"},
        HeaderRefusal{"NoMagic", false, [](NiftiFixture& f) { f.magic = "\0\0\0"; }, 0,
                      "x is not a NIfTI file (no NIfTI magic)"},
        HeaderRefusal{"PairHeaderNamedNii", false, [](NiftiFixture& f) { f.pair = true; }, 0,
                      "x is the header of a .hdr/.img pair; name it .hdr, with its values in the .img beside it"},
        HeaderRefusal{"SingleHeaderNamedHdr", true, unchanged, 0, "x holds a single-file NIfTI header; name it .nii"},
        HeaderRefusal{"ZeroLengthAxis", false, [](NiftiFixture& f) { f.dim[3] = 0; }, 0,
                      "x has an invalid NIfTI header (dimensions or datatype)"},
        HeaderRefusal{"EightDimensions", false, [](NiftiFixture& f) { f.dim[0] = 8; }, 0,
                      "x has an invalid NIfTI header (dimensions or datatype)"},
        HeaderRefusal{"UnknownDatatype", false, [](NiftiFixture& f) { f.datatype = 77; }, 0,
                      "x has an invalid NIfTI header (dimensions or datatype)"}),
    [](const ::testing::TestParamInfo<HeaderRefusal>& info) { return std::string(info.param.name); });

TEST(NiftiHeader, SwapsValuesOfEveryWidthWhenTheFileIsBigEndian) {
    for (const auto& [datatype, size] : {std::pair<int, int>{4, 2}, {16, 4}, {64, 8}}) {
        NiftiFixture f = fixture(2, true);
        f.datatype = static_cast<std::int16_t>(datatype);
        f.bitpix = static_cast<std::int16_t>(8 * size);
        NiftiHeader h;
        std::string error;
        ASSERT_TRUE(parse(f, false, h, error)) << error;
        std::vector<unsigned char> values(2 * static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(i);
        swapNiftiValues(h, values.data(), 2);
        for (int v = 0; v < 2; ++v)
            for (int b = 0; b < size; ++b) EXPECT_EQ(values[v * size + b], v * size + size - 1 - b) << datatype;
    }
}

}  // namespace
