// Tests of reading the user's files: only regular files, never blocking, never more than the bound.
#include "command/inputs/user_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Builds a scratch folder with one path of each kind a user may name: regular files of 18, 64 and
// 65 bytes, a link, a folder and a fifo. The tests then compare the exact texts that
// inputFileProblem and readBoundedFile give for them. SetUp and TearDown run around each test, so
// a test starts from a fresh tree, and the process id in the folder's name keeps test processes
// running side by side apart.
class UserFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("user_file_test_" + std::to_string(::getpid()));
        fs::create_directories(root / "folder");
        std::ofstream(at("small.ini")) << "MAX_DEVIATION = 3\n";
        // Exactly the 64 bytes that the read below allows; large.ini has one more, so a bound that
        // is off by one in either direction fails.
        std::ofstream(at("exact.ini")) << std::string(64, 'x');
        std::ofstream(at("large.ini")) << std::string(65, 'x');
        ::mkfifo(at("fifo").c_str(), 0600);
        fs::create_symlink(at("small.ini"), at("link.ini"));
    }
    void TearDown() override { fs::remove_all(root); }
    std::string at(const std::string& name) const { return (root / name).string(); }
    fs::path root;
};

TEST_F(UserFileTest, SaysWhyAPathCannotServeAsAnInput) {
    const struct {
        std::string path;
        std::string problem;  // after "cannot open the file <path>: "
    } cases[] = {{at("small.ini"), ""},
                 {at("link.ini"), ""},
                 {at("missing.ini"), "no such file"},
                 {at("folder"), "it is a folder"},
                 {at("fifo"), "it is not a regular file"},
                 {"/dev/zero", "it is not a regular file"},
                 {at("small.ini/below"), "Not a directory"}};
    for (const auto& c : cases) {
        std::string expected = c.problem.empty() ? "" : "cannot open the file " + c.path + ": " + c.problem;
        EXPECT_EQ(inputFileProblem(c.path, "the file "), expected);
    }
}

TEST_F(UserFileTest, ReadsARegularFileUpToItsBound) {
    const struct {
        std::string name;
        bool read;
        std::string error;
    } cases[] = {{"small.ini", true, ""},
                 {"exact.ini", true, ""},
                 {"large.ini", false, "cannot use the settings file " + at("large.ini") + ": it is larger than 64 bytes"},
                 {"fifo", false, "cannot open the settings file " + at("fifo") + ": it is not a regular file"}};
    for (const auto& c : cases) {
        // Not empty at the start, so that a read which appended to the old bytes, or left them,
        // would show in the comparison below.
        std::string bytes = "before", error;
        EXPECT_EQ(readBoundedFile(at(c.name), 64, "the settings file ", bytes, error), c.read) << c.name;
        EXPECT_EQ(error, c.error);
        if (c.read) {
            EXPECT_EQ(bytes, c.name == "small.ini" ? "MAX_DEVIATION = 3\n" : std::string(64, 'x'));
        }
    }
    std::string bytes, error;
    // The device would give bytes without end. The expected text shows that its kind refuses it,
    // not the bound of 1 MiB.
    EXPECT_FALSE(readBoundedFile("/dev/zero", 1 << 20, "the settings file ", bytes, error));
    EXPECT_EQ(error, "cannot open the settings file /dev/zero: it is not a regular file");
}

}  // namespace
