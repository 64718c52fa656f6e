// Tests of reading a small JSON file: an object read whole across short reads, and each reason one
// is not taken.
#include "common/json_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/file_faults.h"

namespace {

// Writes small files to the test folder and reads them through readJsonObjectFile, with FileFaults
// standing between the reader and the system to cut, interrupt or fail its calls. One test expects
// a whole object; the table of refusals expects one exact reason for each bad file. Where faults
// are used, the count of open files must be back at 0, whether the read succeeded or not.
std::string tempFile(const char* name, const std::string& content) {
    const std::string path = std::string(::testing::TempDir()) + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(JsonFileTest, ReadsAnObjectAcrossShortReads) {
    const std::string path = tempFile("json_file_object.json", "{\"RepetitionTime\": 2.5, \"Name\": \"x\"}");
    FileFaults faults;
    // The object is 36 bytes long, so pieces of 3 spread it over twelve reads.
    faults.readPiece = 3;
    faults.interruptFirst = true;
    JsonValue value;
    std::string problem;
    ASSERT_TRUE(readJsonObjectFile(path, 1024, value, problem, faults.calls())) << problem;
    EXPECT_EQ(value.member("RepetitionTime")->number, 2.5);
    EXPECT_EQ(faults.openFiles, 0);
}

struct Refusal {
    const char* name;
    std::string content;
    std::size_t limit;
    bool failRead;
    const char* problem;
};

class JsonFileRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(JsonFileRefusalTest, SaysWhy) {
    const Refusal& c = GetParam();
    const std::string path = tempFile(c.name, c.content);
    FileFaults faults;
    faults.failReadAt = c.failRead ? 1 : 0;
    JsonValue value;
    std::string problem;
    EXPECT_FALSE(readJsonObjectFile(path, c.limit, value, problem, faults.calls()));
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(faults.openFiles, 0);
}

// Each file has one thing wrong. The large one is well-formed JSON of 209 bytes against a limit of
// 100, and the failed one holds a valid object, so only the size or the read can be the reason.
INSTANTIATE_TEST_SUITE_P(
    Files, JsonFileRefusalTest,
    ::testing::Values(Refusal{"json_file_array.json", "[1, 2]", 100, false, "it is not a JSON object"},
                      Refusal{"json_file_broken.json", "{\"a\": }", 100, false, "it is not JSON: a missing value at byte 6"},
                      Refusal{"json_file_large.json", "{\"a\": \"" + std::string(200, 'x') + "\"}", 100, false,
                              "it is larger than 100 bytes"},
                      Refusal{"json_file_failed.json", "{}", 100, true, "it cannot be read"}));

TEST(JsonFileTest, AMissingFileCannotBeRead) {
    JsonValue value;
    std::string problem;
    EXPECT_FALSE(readJsonObjectFile(std::string(::testing::TempDir()) + "/json_file_none.json", 100, value, problem));
    EXPECT_EQ(problem, "it cannot be read");
}

}  // namespace
