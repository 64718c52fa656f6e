// Tests of whole-file writes: every byte through the file seam, and one line naming the file when a
// call fails.
#include "common/whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/file_faults.h"

namespace {

// Of this process alone: other builds' tests may run at the same time.
std::string tempPath(const char* name) {
    return std::string(::testing::TempDir()) + "/" + std::to_string(::getpid()) + "-" + name;
}

std::string readBack(const std::string& path) {
    // A file that cannot be opened reads back as an empty string, so a missing file shows up as a
    // mismatch with the expected text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WholeFileTest, WritesEveryByteAcrossShortWritesAndInterruptions) {
    const std::string path = tempPath("whole_file_short.bin");
    std::string content(70000, '\0');
    // The pattern repeats every 256 bytes and 4093 is no multiple of that, so a piece resumed from
    // the wrong offset cannot pass for the right one.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + 3);
    FileFaults faults;
    // At 4093 bytes a call, 70000 bytes take 17 full pieces and a last one of 419.
    faults.writePiece = 4093;
    faults.interruptFirst = true;
    std::string error;
    ASSERT_TRUE(writeWholeFile(path, content, error, faults.calls())) << error;
    EXPECT_EQ(readBack(path), content);
    EXPECT_EQ(faults.openFiles, 0);
}

TEST(WholeFileTest, ReplacesALongerFileWhole) {
    const std::string path = tempPath("whole_file_replace.txt");
    std::string error;
    ASSERT_TRUE(writeWholeFile(path, std::string(100, 'x'), error)) << error;
    // Were the file opened without being emptied, 94 of the old x's would still follow these six
    // bytes.
    ASSERT_TRUE(writeWholeFile(path, "short\n", error)) << error;
    EXPECT_EQ(readBack(path), "short\n");
}

struct FaultCase {
    const char* name;
    bool failOpen;
    // Counted from 1; 0 lets every write through, as the open and close cases need.
    int failWriteAt;
    bool failClose;
};

class WholeFileFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WholeFileFaultTest, FailsWithOneLineNamingTheFileAndLeavesNothingOpen) {
    const FaultCase& c = GetParam();
    const std::string path = tempPath("whole_file_fault.txt");
    FileFaults faults;
    faults.failOpen = c.failOpen;
    faults.failWriteAt = c.failWriteAt;
    faults.failClose = c.failClose;
    faults.writePiece = 3;  // several writes, so that the first and a later one can fail
    std::string error;
    EXPECT_FALSE(writeWholeFile(path, "0123456789", error, faults.calls()));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the path's message; the reason after it is left open.
    EXPECT_EQ(error.rfind("cannot write " + path, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Holds for a failed close too: the descriptor must not stay counted as open.
    EXPECT_EQ(faults.openFiles, 0);
}

// Ten bytes in pieces of three go out as 3, 3, 3 and 1, so the fourth write is the last. Names
// become test name suffixes and must be unique, of letters and digits.
INSTANTIATE_TEST_SUITE_P(Faults, WholeFileFaultTest,
                         ::testing::Values(FaultCase{"Open", true, 0, false}, FaultCase{"FirstWrite", false, 1, false},
                                           FaultCase{"LastWrite", false, 4, false},
                                           FaultCase{"Close", false, 0, true}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
