// Tests of the metrics' masks: a mask file's voxels that are not 0, the entities of BIDS names, and
// which brain mask of a derivatives folder an input takes.
#include "command/measures/metric_masks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "nifti/map_writer.h"

namespace fs = std::filesystem;

namespace {

// Checks how masks are read, matched to a grid and chosen for an input, using real files in a
// temporary folder named after the process, so that test processes running at once do not share
// it. writeMask stores small float volumes, which readMaskFile reads back or findDerivativesMask
// searches by name and grid. The parsing of names that this search depends on is tested from a
// table, without files.
class MetricMasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("metric_masks_test_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A float mask of nx x 1 x 1 voxels.
    std::string writeMask(const fs::path& path, const std::vector<float>& values, int ny = 1) {
        // Lends only its grid to the writer; the data come from values.
        VtcVolume like;
        // The number of values must be a multiple of ny, or the division drops the rest.
        like.nx = std::int32_t(values.size()) / ny;
        like.ny = ny;
        like.nz = 1;
        like.nt = 1;
        fs::create_directories(path.parent_path());
        std::string error;
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string cannot do.
        EXPECT_TRUE(writeNiftiFloatVolume(path.string(), like, values.data(), error)) << error;
        return path.string();
    }
    fs::path root;
};

TEST_F(MetricMasksTest, EveryValueThatIsNotZeroIsInsideNegativeZeroIsNot) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Negative zero compares equal to zero and stays outside; NaN is unequal to everything and is
    // inside. That leaves 4 of the 6 voxels.
    const std::string path = writeMask(root / "mask.nii.gz", {0.0f, -0.0f, 1.0f, nan, 0.5f, -2.0f});
    MaskGrid mask;
    std::string error;
    ASSERT_TRUE(readMaskFile(path, mask, error)) << error;
    EXPECT_EQ(mask.inside, (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(mask.voxels, 4);
    EXPECT_TRUE(maskFitsGrid(mask, 6, 1, 1));
    // 3 x 2 x 1 also has 6 voxels, so the sides must agree and not just their product.
    EXPECT_FALSE(maskFitsGrid(mask, 3, 2, 1));
}

TEST_F(MetricMasksTest, AFileThatIsNoMaskIsOneLineNamingIt) {
    MaskGrid mask;
    std::string error;
    // The file was never written, so the read fails and the message must name it.
    EXPECT_FALSE(readMaskFile((root / "none.nii.gz").string(), mask, error));
    EXPECT_NE(error.find("none.nii.gz"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// The entities are compared as a list, so their order in the file name counts.
struct NameCase {
    const char* file;
    std::vector<std::pair<std::string, std::string>> entities;
    const char* suffix;
};

class BidsNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(BidsNameTest, SplitsEntitiesAndSuffix) {
    const BidsName name = parseBidsName(GetParam().file);
    EXPECT_EQ(name.entities, GetParam().entities);
    EXPECT_EQ(name.suffix, GetParam().suffix);
}

// A name without any key gives no entities and is all suffix. In sub-a-b only the first hyphen
// parts key from value, which leaves the value a-b.
INSTANTIATE_TEST_SUITE_P(
    Names, BidsNameTest,
    ::testing::Values(NameCase{"sub-01_ses-1_task-rest_run-2_bold.nii.gz",
                               {{"sub", "01"}, {"ses", "1"}, {"task", "rest"}, {"run", "2"}}, "bold"},
                      NameCase{"sub-01_task-rest_desc-brain_mask.nii.gz",
                               {{"sub", "01"}, {"task", "rest"}, {"desc", "brain"}}, "mask"},
                      NameCase{"functional.nii", {}, "functional"},
                      NameCase{"sub-a-b_bold.nii", {{"sub", "a-b"}}, "bold"}));

TEST_F(MetricMasksTest, ADerivativesMaskOfTheSameEntitiesOnTheGridIsTakenPreferringTheInputsOwnSpace) {
    const fs::path func = root / "deriv" / "sub-01" / "ses-1" / "func";
    // Four voxels, to fit the 4 x 1 x 1 grid asked for below.
    const std::vector<float> four = {1, 1, 0, 0};
    // This one fits the entities and the grid too, so two masks compete for run 1 and the one
    // without a space entity must win.
    writeMask(func / "sub-01_ses-1_task-rest_run-1_space-T1w_desc-brain_mask.nii.gz", four);
    writeMask(func / "sub-01_ses-1_task-rest_run-1_desc-brain_mask.nii.gz", four);
    writeMask(func / "sub-01_ses-1_task-rest_run-2_desc-brain_mask.nii.gz", four);
    writeMask(func / "sub-01_ses-1_task-rest_run-3_desc-brain_mask.nii.gz", {1, 1, 1});  // another grid
    const std::string deriv = (root / "deriv").string();
    std::string note;
    // Only the input's name matters here: the test makes no such file and passes the grid as
    // numbers.
    EXPECT_EQ(findDerivativesMask(deriv, "/data/sub-01_ses-1_task-rest_run-1_bold.nii.gz", 4, 1, 1, note),
              (func / "sub-01_ses-1_task-rest_run-1_desc-brain_mask.nii.gz").string());
    EXPECT_EQ(note, "of 2 brain masks for sub-01_ses-1_task-rest_run-1_bold.nii.gz, "
                    "sub-01_ses-1_task-rest_run-1_desc-brain_mask.nii.gz is taken");
    // Run 3 has a mask of 3 voxels only, so no path comes back and the note says why.
    EXPECT_EQ(findDerivativesMask(deriv, "/data/sub-01_ses-1_task-rest_run-3_bold.nii.gz", 4, 1, 1, note), "");
    EXPECT_NE(note.find("(sub-01_ses-1_task-rest_run-3_desc-brain_mask.nii.gz is on another grid)"),
              std::string::npos)
        << note;
    // The masks carry ses-1 and this input has no session, so none of them is taken although task
    // and run agree.
    EXPECT_EQ(findDerivativesMask(deriv, "/data/sub-01_task-rest_run-1_bold.nii.gz", 4, 1, 1, note), "");  // no session
    EXPECT_EQ(findDerivativesMask(deriv, "/data/functional.nii", 4, 1, 1, note), "");
    EXPECT_EQ(note, "the default mask: functional.nii names no subject (sub-) to find its brain mask by");
}

}  // namespace
