// Input files: only regular files open, at once (a named pipe does not wait); reads, seeks and the open seam.
#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "nifti/input_file.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

// Opens paths of many kinds and checks that anything but a regular file is refused with one exact
// line and no descriptor left open. Files written with a known pattern are then read in pieces,
// sought in and closed, with the end of the file and an offset beyond it tried as well. The last
// test watches opens through an observer, which is process-wide state and has to be taken out
// again.
std::string pathFor(const std::string& name) { return fixtureFolder() + name; }

// `make` runs inside the test, so that a folder or pipe is created only when its case runs.
struct OpenRefusal {
    const char* name;
    std::string (*make)();  // the path to open
    const char* message;    // "@" is the path
};

class RefusesToOpen : public ::testing::TestWithParam<OpenRefusal> {};

TEST_P(RefusesToOpen, WithOneLine) {
    const OpenRefusal& c = GetParam();
    const std::string path = c.make();
    InputFile file;
    std::string error;
    EXPECT_FALSE(openInputFile(path, file, error));
    // Puts the path in place of the first '@'. Each message needs one: without it find gives npos
    // and replace throws.
    EXPECT_EQ(error, std::string(c.message).replace(std::string(c.message).find('@'), 1, path));
    EXPECT_EQ(file.descriptor, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusesToOpen,
    ::testing::Values(
        OpenRefusal{"Missing", [] { return pathFor("nothing_here"); }, "Cannot open @: no such file"},
        OpenRefusal{"MissingFolder", [] { return pathFor("no/such/folder/file"); }, "Cannot open @: no such file"},
        OpenRefusal{"Empty", [] { return std::string(); }, "Cannot open '@': not a file name"},
        OpenRefusal{"Folder",
                    [] {
                        // Succeeds as well when an earlier run left the folder there.
                        std::filesystem::create_directories(pathFor("a_folder"));
                        return pathFor("a_folder");
                    },
                    "@ is not a regular file (it is a folder)"}
#ifndef _WIN32
        ,
        // Opened for reading, a pipe without a writer would wait for one forever.
        OpenRefusal{"NamedPipe",
                    [] {
                        const std::string path = pathFor("a_pipe");
                        // mkfifo fails on a name that exists, so a pipe left by an earlier run
                        // goes first; removing a missing file is no error.
                        std::filesystem::remove(path);
                        if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
                        return path;
                    },
                    "@ is not a regular file (it is a named pipe)"},
        OpenRefusal{"Device", [] { return std::string("/dev/null"); }, "@ is not a regular file (it is a device)"}
#endif
        ),
    [](const ::testing::TestParamInfo<OpenRefusal>& info) { return std::string(info.param.name); });

std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> bytes(n);
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so that byte 0 is 0 and byte
    // 256 is 1, and data read from a wrong offset show.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

TEST(InputFile, ReadsItsBytesInPiecesUpToTheEnd) {
    const std::vector<unsigned char> bytes = pattern(10000);
    const std::string path = pathFor("pieces.bin");
    writeFileBytes(path, bytes);
    InputFile file;
    std::string error;
    ASSERT_TRUE(openInputFile(path, file, error)) << error;
    EXPECT_EQ(file.size, 10000u);
    EXPECT_EQ(file.path, path);
    // Larger than the file, so that the second read can ask for more than is left.
    std::vector<unsigned char> got(12000);
    std::size_t n = 0;
    ASSERT_TRUE(readInputFile(file, got.data(), 3000, n, error)) << error;
    EXPECT_EQ(n, 3000u);
    std::size_t rest = 0;
    ASSERT_TRUE(readInputFile(file, got.data() + 3000, 9000, rest, error)) << error;
    EXPECT_EQ(rest, 7000u);  // short only at the end
    got.resize(n + rest);
    EXPECT_EQ(got, bytes);
    // At the end a read still succeeds and gives 0 bytes; the end is not an error.
    ASSERT_TRUE(readInputFile(file, got.data(), 10, n, error));
    EXPECT_EQ(n, 0u);
    closeInputFile(file);
    EXPECT_EQ(file.descriptor, -1);
}

TEST(InputFile, SeeksWithinTheFileButNotBeyondIt) {
    const std::vector<unsigned char> bytes = pattern(5000);
    const std::string path = pathFor("seek.bin");
    writeFileBytes(path, bytes);
    InputFile file;
    std::string error;
    ASSERT_TRUE(openInputFile(path, file, error)) << error;
    ASSERT_TRUE(seekInputFile(file, 4321, error)) << error;
    unsigned char b[4];
    std::size_t n = 0;
    ASSERT_TRUE(readInputFile(file, b, 4, n, error));
    EXPECT_EQ(std::vector<unsigned char>(b, b + 4), std::vector<unsigned char>(bytes.begin() + 4321, bytes.begin() + 4325));
    // The file has 5000 bytes, so 5001 lies beyond even its end, and the message names the offset
    // asked for.
    EXPECT_FALSE(seekInputFile(file, 5001, error));
    EXPECT_EQ(error, "Cannot read " + path + ": it has no byte 5001");
    closeInputFile(file);
}

// A global, since the observer is a plain function without a context to carry a list.
std::vector<std::string> seen;
void see(const std::string& path) { seen.push_back(path); }

TEST(InputFile, TellsTheObserverEveryPathItOpens) {
    const std::string path = pathFor("seen.bin");
    writeFileBytes(path, pattern(10));
    // The list outlives a test, so it is emptied before the observer is set.
    seen.clear();
    setInputFileObserver(see);
    InputFile file;
    std::string error;
    EXPECT_TRUE(openInputFile(path, file, error));
    closeInputFile(file);
    // The observer is told of the path although the open fails.
    EXPECT_FALSE(openInputFile(pathFor("unseen.bin"), file, error));
    // Taken out before the last open, which must leave no third entry. The checks up to here are
    // EXPECTs, so a failing one does not return with the observer still set.
    setInputFileObserver(nullptr);
    EXPECT_TRUE(openInputFile(path, file, error));
    closeInputFile(file);
    EXPECT_EQ(seen, (std::vector<std::string>{path, pathFor("unseen.bin")}));
}

}  // namespace
