// Tests of paths as the user gives and reads them: absolute, shown, an input's folder name, inside a folder.
#include "command/inputs/user_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class UserPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary folder may itself be reached through a link. The current folder is
        // reported with links resolved, so the expected paths have to start from the resolved form
        // too.
        root = fs::canonical(fs::path(::testing::TempDir())) / ("user_paths_test_" + std::to_string(::getpid()));
        fs::create_directories(root / "work" / "sub");
        // Must be noted before the next line changes it, for TearDown to return to.
        previous = fs::current_path();
        fs::current_path(root / "work");
    }
    void TearDown() override {
        // The process leaves the folder before it is deleted; otherwise later tests would run from
        // a current folder that no longer exists.
        fs::current_path(previous);
        fs::remove_all(root);
    }
    std::string at(const std::string& relative) const { return (root / relative).string(); }
    fs::path root, previous;
};

TEST_F(UserPathsTest, AbsolutePathsAreTakenAsWrittenFromTheCurrentFolder) {
    // None of these targets exists, so the paths must be worked out from their text alone.
    // "../x//y" climbs from work to the root and loses its doubled slash.
    const struct {
        const char* given;
        const char* expected;  // below the workspace
    } cases[] = {{"out", "work/out"}, {"./out/", "work/out"}, {"sub/../out", "work/out"}, {"../x//y", "x/y"}};
    for (const auto& c : cases) EXPECT_EQ(absolutePath(c.given), at(c.expected)) << c.given;
    EXPECT_EQ(absolutePath("/a/b/../c"), "/a/c");
}

TEST_F(UserPathsTest, AbsolutePathsResolveADotDotAfterALinkAsTheSystemDoes) {
    // work/lnk -> work/deep/inner: lnk/.. is work/deep, not work.
    fs::create_directories(root / "work" / "deep" / "inner");
    fs::create_directory_symlink(root / "work" / "deep" / "inner", root / "work" / "lnk");
    fs::create_directory_symlink("deep/inner", root / "work" / "rel");
    fs::create_directory_symlink("lnk", root / "work" / "chain");
    fs::create_directory_symlink("loop", root / "work" / "loop");
    std::ofstream(root / "work" / "deep" / "run.nii") << "x";
    fs::create_symlink(root / "work" / "deep" / "run.nii", root / "work" / "sub" / "named.nii");
    const struct {
        const char* given;
        const char* expected;  // below the workspace
    } cases[] = {
        {"lnk/../run.nii", "work/deep/run.nii"},       // the file the system opens
        {"lnk/../o", "work/deep/o"},                   // a folder still to be made
        {"rel/../o", "work/deep/o"},                   // a relative link
        {"chain/../o", "work/deep/o"},                 // a link to a link
        {"lnk/./../../o", "work/o"},                   // up from the target's parent
        {"lnk", "work/lnk"},                           // the last part is kept as named
        {"lnk/", "work/lnk"},
        {"sub/named.nii", "work/sub/named.nii"},       // an input that is a link keeps its name
        {"lnk/new/../x", "work/deep/inner/x"},         // a tail still to be made: ".." undoes "new"
        {"missing/../o", "work/o"},
        {"loop/../o", "work/o"},                       // a loop is left for the system to refuse
    };
    for (const auto& c : cases) EXPECT_EQ(absolutePath(c.given), at(c.expected)) << c.given;
    EXPECT_EQ(absolutePath(at("work/lnk/../run.nii")), at("work/deep/run.nii"));
}

TEST_F(UserPathsTest, PathsBelowTheCurrentFolderAreShownRelative) {
    EXPECT_EQ(shownPath("out/phantom"), "out/phantom");
    EXPECT_EQ(shownPath(at("work/sub/x")), "sub/x");
    // One level up could be written as a relative path, but what lies outside the current folder
    // is shown absolute.
    EXPECT_EQ(shownPath("../elsewhere"), at("elsewhere"));
    // The root must not lose its slash as a trailing separator.
    EXPECT_EQ(shownPath("/"), "/");
}

TEST(UserPaths, AnInputIsNamedAfterItsFileWithoutTheNiftiEndingInAnyCase) {
    // ".nii.gz" leaves nothing and ".hidden.nii" leaves a hidden name, so both become "input".
    // "a.b.nii" loses its ending and keeps the earlier dot, and "notes.txt" has no image ending to
    // lose.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/data/run1.nii.gz", "run1"}, {"run1.nii", "run1"},      {"x.NII.GZ", "x"},
                 {"sub-01_bold.Nii", "sub-01_bold"}, {"scan.hdr", "scan"}, {"scan.img.gz", "scan"},
                 {"notes.txt", "notes.txt"},  {"a.b.nii", "a.b"},          {".nii.gz", "input"},
                 {"/data/.hidden.nii", "input"}, {"/data/run2.nii/", "run2"}};
    for (const auto& c : cases) EXPECT_EQ(inputName(c.path), c.name) << c.path;
}

TEST_F(UserPathsTest, InsideFollowsLinksAndComparesWholeNames) {
    // The file has to exist, because a path that cannot be resolved counts as lying nowhere.
    std::ofstream(root / "work" / "sub" / "f.nii") << "x";
    fs::create_directory_symlink(root / "work" / "sub", root / "link");
    EXPECT_TRUE(liesInside(at("work/sub/f.nii"), at("work/sub")));
    // The link is followed whether it stands in the path, as here, or is the folder, as in the
    // next check.
    EXPECT_TRUE(liesInside(at("link/f.nii"), at("work/sub")));
    EXPECT_TRUE(liesInside(at("work/sub/f.nii"), at("link")));
    EXPECT_FALSE(liesInside(at("work/sub/f.nii"), at("work/su")));
    EXPECT_FALSE(liesInside(at("work/sub/f.nii"), at("work/missing")));
    // The folder exists and would hold the file, but the file itself is missing, so the answer is
    // still false.
    EXPECT_FALSE(liesInside(at("work/missing.nii"), at("work")));
}

}  // namespace
