// The plain VTC form the tests hand the Win32 test host: the layout read back field by field, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "nifti/tests/nifti_fixture.h"
#include "nifti/vtc_volume.h"
#include "testhost/plain_vtc.h"

namespace {

// Joined without a separator, because fixtureFolder already ends in one.
std::string pathFor(const std::string& name) { return fixtureFolder() + name; }

// The layout written out by hand, as the tests' converter does it.
struct PlainFile {
    // These sizes give 3 * 2 * 2 * 5 = 60 values, so an unchanged sample takes 128 + 2 * 60 = 248
    // bytes.
    std::int32_t dims[4] = {3, 2, 2, 5};
    float voxel[3] = {2.5f, 3.0f, 3.5f};
    float repetition = 1.75f;
    std::int32_t qform = 1, sform = 4;
    float quatern[3] = {0.125f, -0.25f, 0.5f};
    float qoffset[3] = {90, -126.5f, -72};
    float qfac = -1;
    float matrix[12] = {-2.5f, 0.1f, 0, 90, 0, 3, 0.5f, -126, 0.2f, 0, 3.5f, -72};
    std::vector<std::int16_t> values;
    const char* signature = "PLAINVTC";
    std::uint32_t version = 1;
    long extraBytes = 0;  // added (or with a minus, removed) at the end

    // Puts the fields one at a time in file order instead of copying the struct, whose order and
    // padding are not those of the file. The header parts add up to 8 + 4 + 16 + 12 + 4 + 4 + 4 +
    // 12 + 12 + 4 + 48 = 128 bytes.
    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        auto put = [&out](const void* p, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            out.insert(out.end(), b, b + n);  // the tests run on little-endian hosts only
        };
        put(signature, 8);
        put(&version, 4);
        put(dims, 16);
        put(voxel, 12);
        put(&repetition, 4);
        put(&qform, 4);
        put(&sform, 4);
        put(quatern, 12);
        put(qoffset, 12);
        put(&qfac, 4);
        put(matrix, 48);
        for (std::int16_t v : values) put(&v, 2);
        if (extraBytes > 0) out.insert(out.end(), static_cast<std::size_t>(extraBytes), 0);
        // The cut may not exceed the bytes written so far, or the unsigned size would wrap around.
        if (extraBytes < 0) out.resize(out.size() - static_cast<std::size_t>(-extraBytes));
        return out;
    }
};

PlainFile sample() {
    PlainFile p;
    // Runs from -15000 to 59 * 509 - 15000 = 15031, inside int16. All 60 values differ and both
    // signs occur, so a value out of place shows.
    for (int i = 0; i < 60; ++i) p.values.push_back(static_cast<std::int16_t>(i * 509 - 15000));
    return p;
}

TEST(PlainVtc, ReadsEveryFieldAndTheValuesInTheirOrder) {
    const PlainFile p = sample();
    const std::string path = pathFor("sub-01_bold.pvtc");
    writeFileBytes(path, p.bytes());
    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadPlainVtc(path, v, error)) << error;
    EXPECT_EQ(v.nx, 3);
    EXPECT_EQ(v.ny, 2);
    EXPECT_EQ(v.nz, 2);
    EXPECT_EQ(v.nt, 5);
    EXPECT_EQ(std::vector<std::int16_t>(v.values.begin(), v.values.end()), p.values);
    for (int i = 0; i < 3; ++i) {
        // Floats are compared by their bits, so even a lost sign of zero or a change in the last
        // digit would fail.
        EXPECT_EQ(bitsOf(v.voxelSize[i]), bitsOf(p.voxel[i]));
        EXPECT_EQ(bitsOf(v.quatern[i]), bitsOf(p.quatern[i]));
        EXPECT_EQ(bitsOf(v.qoffset[i]), bitsOf(p.qoffset[i]));
        for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(v.sform[i][j]), bitsOf(p.matrix[4 * i + j])) << i << j;
    }
    // The file stores three rows only; the loader has to add this fourth one itself.
    const float lastRow[4] = {0, 0, 0, 1};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(v.sform[3][j]), bitsOf(lastRow[j]));
    EXPECT_EQ(bitsOf(v.repetitionTime), bitsOf(1.75f));
    EXPECT_EQ(v.qformCode, 1);
    EXPECT_EQ(v.sformCode, 4);
    EXPECT_EQ(bitsOf(v.qfac), bitsOf(-1.0f));
    EXPECT_TRUE(v.fromFile);
    EXPECT_EQ(v.sourceName, "sub-01_bold");
}

TEST(PlainVtc, TakesTheDefaultRepetitionTimeWhenTheFileHasNone) {
    // Each value misses "finite and above 0" in its own way: zero, negative, not a number,
    // infinite.
    for (const float stated : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity()}) {
        PlainFile p = sample();
        p.repetition = stated;
        const std::string path = pathFor("no_tr.pvtc");
        writeFileBytes(path, p.bytes());
        VtcVolume v;
        std::string error;
        ASSERT_TRUE(loadPlainVtc(path, v, error)) << error;
        EXPECT_EQ(bitsOf(v.repetitionTime), bitsOf(2.0f)) << stated;
    }
}

// The name becomes both the file's name and the suffix of the test's name, so it must be unique
// and made of letters, digits or underscores. change is a plain function pointer, which a lambda
// fits only when it captures nothing.
struct PlainRefusal {
    const char* name;
    void (*change)(PlainFile& p);
    const char* message;  // after the path
};

class RefusesPlainFiles : public ::testing::TestWithParam<PlainRefusal> {};

TEST_P(RefusesPlainFiles, WithOneLineAndTheVolumeUntouched) {
    const PlainRefusal& c = GetParam();
    PlainFile p = sample();
    c.change(p);
    const std::string path = pathFor(std::string(c.name) + ".pvtc");
    writeFileBytes(path, p.bytes());
    VtcVolume v;
    // A marker: a loader that wrote to the volume before refusing the file would overwrite it.
    v.nx = 77;
    std::string error;
    EXPECT_FALSE(loadPlainVtc(path, v, error));
    EXPECT_EQ(error, path + c.message);
    EXPECT_EQ(v.nx, 77);
}

// HeaderCut removes 130 of the 248 bytes and leaves 118, fewer than the header needs.
// TooManyValues asks for 65536 * 65536 * 2 * 5 = 42949672960 values; the first two factors alone
// make 2^32, which 32-bit arithmetic would wrap to 0, so the limit holds only if the product is
// formed with care.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesPlainFiles,
    ::testing::Values(
        PlainRefusal{"OtherSignature", [](PlainFile& p) { p.signature = "NOTPLAIN"; }, " is not a plain VTC file"},
        PlainRefusal{"OtherVersion", [](PlainFile& p) { p.version = 2; }, " is not a plain VTC file"},
        PlainRefusal{"HeaderCut", [](PlainFile& p) { p.extraBytes = -(2 * 60 + 10); }, " is not a plain VTC file"},
        PlainRefusal{"ZeroVolumes", [](PlainFile& p) { p.dims[3] = 0; },
                     " is not a plain VTC file (its dimensions)"},
        PlainRefusal{"NegativeAxis", [](PlainFile& p) { p.dims[0] = -3; },
                     " is not a plain VTC file (its dimensions)"},
        PlainRefusal{"TooManyValues", [](PlainFile& p) { p.dims[0] = p.dims[1] = 65536; },
                     " is not a plain VTC file (its dimensions)"},
        PlainRefusal{"ValuesMissing", [](PlainFile& p) { p.extraBytes = -1; },
                     " holds 247 bytes, not the 248 its header describes"},
        PlainRefusal{"ValuesBeyond", [](PlainFile& p) { p.extraBytes = 2; },
                     " holds 250 bytes, not the 248 its header describes"}),
    [](const ::testing::TestParamInfo<PlainRefusal>& info) { return std::string(info.param.name); });

TEST(PlainVtc, RefusesAMissingFileAndAFolder) {
    VtcVolume v;
    std::string error;
    EXPECT_FALSE(loadPlainVtc(pathFor("absent.pvtc"), v, error));
    EXPECT_EQ(error, "Cannot open " + pathFor("absent.pvtc") + ": no such file");
    // Drops the closing separator, so that the path names the folder itself and matches the start
    // of the expected message.
    const std::string folder = fixtureFolder().substr(0, fixtureFolder().size() - 1);
    EXPECT_FALSE(loadPlainVtc(folder, v, error));
    EXPECT_EQ(error, folder + " is not a regular file (it is a folder)");
}

}  // namespace
