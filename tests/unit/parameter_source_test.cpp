// The parameter file opened read-only: only regular files open, and others keep full access.
#include "settings/parameter_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder, writes or creates what it needs there, and opens it
// through a ParameterSource. The checks cover byte-exact reading, refusal of paths that are not
// regular files, and what other programs may do while the source is open. TearDown removes the
// folder after the test.
class ParameterSourceTest : public testing::Test {
protected:
    void SetUp() override {
        // Test name and clock count together keep repeated or parallel runs out of each other's
        // folders.
        folder_ = fs::temp_directory_path() /
                  ("qualmira-source-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed clean-up here instead of throwing.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string write(const std::string& name, const std::string& content) {
        fs::path file = folder_ / name;
        // Binary mode keeps line ends as given. The temporary stream is closed at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    // Reads until a call returns 0. The block must not exceed the 64 bytes of the buffer.
    static std::string readAll(ParameterSource& source, std::size_t block) {
        std::string text;
        char buffer[64];
        for (;;) {
            std::size_t got = readParameterSource(source, buffer, block);
            if (got == 0) return text;
            text.append(buffer, got);
        }
    }
    fs::path folder_;
};

TEST_F(ParameterSourceTest, ReadsTheFileBytesUnchanged) {
    // The length is explicit because a zero byte would end the text early. It counts ten written
    // bytes plus the literal's closing zero, so blocks of 3 do not divide it evenly.
    const std::string content("a\r\nb\rc\0d\xff\n", 11);
    std::string path = write("Qualmira.ini", content);
    ParameterSource source;
    ASSERT_TRUE(openParameterSource(source, path.c_str()));
    EXPECT_EQ(readAll(source, 3), content);
    // At the end, further reads give nothing.
    char buffer[8];
    EXPECT_EQ(readParameterSource(source, buffer, sizeof buffer), 0u);
    closeParameterSource(source);
}

TEST_F(ParameterSourceTest, OnlyAnExistingRegularFileOpens) {
    // A directory bearing the parameter file's name shows that a matching name is not enough.
    fs::create_directories(folder_ / "Qualmira.ini");
    const std::string paths[] = {"", folder_.string(), (folder_ / "Qualmira.ini").string(),
                                 (folder_ / "missing.ini").string(), (folder_ / "missing" / "Qualmira.ini").string()};
    for (const std::string& path : paths) {
        ParameterSource source;
        EXPECT_FALSE(openParameterSource(source, path.c_str())) << path;
    }
    ParameterSource source;
    EXPECT_FALSE(openParameterSource(source, nullptr));
}

#if !defined(_WIN32)
TEST_F(ParameterSourceTest, NamedPipeIsRefusedWithoutWaitingForAWriter) {
    fs::path pipe = folder_ / "Qualmira.ini";
    // A plain read-only open of a pipe waits for a writer. None exists here, so such an open would
    // hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ParameterSource source;
    EXPECT_FALSE(openParameterSource(source, pipe.c_str()));
}
#endif

TEST_F(ParameterSourceTest, OthersMayWriteRenameAndDeleteWhileItIsOpen) {
    std::string path = write("Qualmira.ini", "MAX_DEVIATION = 2\n");
    ParameterSource source;
    ASSERT_TRUE(openParameterSource(source, path.c_str()));
    {
        std::ofstream writer(path, std::ios::binary | std::ios::app);
        writer << "SPIKE_DEFINITION = 1\n";
        // Closing flushes the text first, so a write that fails late still shows in the stream
        // state checked next.
        writer.close();
        EXPECT_TRUE(writer) << "writing was denied";
    }
    fs::path renamed = folder_ / "renamed.ini";
    std::error_code error;
    fs::rename(path, renamed, error);
    EXPECT_FALSE(error) << "renaming was denied: " << error.message();
    EXPECT_TRUE(fs::remove(renamed, error)) << "deleting was denied: " << error.message();
    // The open file still reads what was written, the other program's line included.
    EXPECT_EQ(readAll(source, 64), "MAX_DEVIATION = 2\nSPIKE_DEFINITION = 1\n");
    closeParameterSource(source);
}

}  // namespace
