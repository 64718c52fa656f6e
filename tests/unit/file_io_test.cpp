// Files through the system's calls: only regular files open for reading, others keep full access,
// interruptions are made again and short writes continued, and a full disk refuses the write.
#include "platform/file_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// Tests the file functions at two levels. The FileIoTest cases use the real system calls inside a
// folder that SetUp creates for each test and TearDown removes. The FileCallsAbove cases pass a
// table of scripted calls instead, so that interruptions, short writes and failures come in a
// chosen order. Those scripted calls share the script, its position, the bytes taken and the close
// count as globals, so startScript has to run before each scripted sequence.
class FileIoTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name and a clock reading make the folder its own, so repeated or parallel
        // runs do not meet each other's files.
        folder_ = fs::temp_directory_path() /
                  ("qualmira-files-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                   "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string write(const std::string& name, const std::string& content) {
        fs::path file = folder_ / name;
        // The temporary stream closes at the end of this statement, so the content has been handed
        // over before the path is returned. Binary mode keeps line endings as given on Windows.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    // Collects blocks until a read returns 0. The block must not exceed the 64 bytes of the
    // buffer, and a failed read also ends the text, since readFile returns 0 for it too.
    static std::string readAll(OpenedFile& source, std::size_t block) {
        std::string text;
        char buffer[64];
        for (;;) {
            std::size_t got = readFile(source, buffer, block);
            if (got == 0) return text;
            text.append(buffer, got);
        }
    }
    fs::path folder_;
};

TEST_F(FileIoTest, ReadsTheFileBytesUnchanged) {
    // The length is needed because the text contains a zero byte, at which the plain constructor
    // would stop. It counts the ten characters written here and the literal's own closing zero, so
    // the file also ends in a zero byte.
    const std::string content("a\r\nb\rc\0d\xff\n", 11);
    std::string path = write("Qualmira.ini", content);
    OpenedFile source;
    ASSERT_TRUE(openFile(source, systemFileCalls(), path.c_str(), FileOpening::kReading));
    // Blocks of 3 spread the 11 bytes over several reads, so this also checks that each read goes
    // on where the last one stopped.
    EXPECT_EQ(readAll(source, 3), content);
    // At the end, further reads give nothing.
    char buffer[8];
    EXPECT_EQ(readFile(source, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(closeFile(source));
}

TEST_F(FileIoTest, OnlyAnExistingRegularFileOpens) {
    // A directory bearing the file's name: the path exists, so only a check of its type can refuse
    // it.
    fs::create_directories(folder_ / "Qualmira.ini");
    const std::string paths[] = {"", folder_.string(), (folder_ / "Qualmira.ini").string(),
                                 (folder_ / "missing.ini").string(), (folder_ / "missing" / "Qualmira.ini").string()};
    for (const std::string& path : paths) {
        OpenedFile source;
        EXPECT_FALSE(openFile(source, systemFileCalls(), path.c_str(), FileOpening::kReading)) << path;
    }
    OpenedFile source;
    EXPECT_FALSE(openFile(source, systemFileCalls(), nullptr, FileOpening::kReading));
    EXPECT_FALSE(openFile(source, systemFileCalls(), nullptr, FileOpening::kReplacing));
    EXPECT_FALSE(openFile(source, systemFileCalls(), "", FileOpening::kReplacing));
}

#if !defined(_WIN32)
TEST_F(FileIoTest, NamedPipeIsRefusedWithoutWaitingForAWriter) {
    fs::path pipe = folder_ / "Qualmira.ini";
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so an open that waits would hang the test instead of failing an expectation.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    OpenedFile source;
    EXPECT_FALSE(openFile(source, systemFileCalls(), pipe.c_str(), FileOpening::kReading));
}
#endif

TEST_F(FileIoTest, OthersMayWriteRenameAndDeleteWhileItIsOpen) {
    std::string path = write("Qualmira.ini", "MAX_DEVIATION = 2\n");
    OpenedFile source;
    // On Windows the sharing mode chosen at this open decides whether the append, rename and
    // delete below are allowed.
    ASSERT_TRUE(openFile(source, systemFileCalls(), path.c_str(), FileOpening::kReading));
    {
        std::ofstream writer(path, std::ios::binary | std::ios::app);
        writer << "SPIKE_DEFINITION = 1\n";
        // Closing flushes the stream, so its state then covers the write itself and not only the
        // buffering of it.
        writer.close();
        EXPECT_TRUE(writer) << "writing was denied";
    }
    fs::path renamed = folder_ / "renamed.ini";
    std::error_code error;
    // The open handle belongs to the file and not to its name, so reading goes on after the rename
    // and the removal.
    fs::rename(path, renamed, error);
    EXPECT_FALSE(error) << "renaming was denied: " << error.message();
    EXPECT_TRUE(fs::remove(renamed, error)) << "deleting was denied: " << error.message();
    // The open file still reads what was written, the other program's line included.
    EXPECT_EQ(readAll(source, 64), "MAX_DEVIATION = 2\nSPIKE_DEFINITION = 1\n");
    EXPECT_TRUE(closeFile(source));
}

TEST_F(FileIoTest, ReplacingEmptiesALongerFileAndOthersMayReadMeanwhile) {
    std::string path = write("run1.csv", "older contents, longer than the new ones\r\n");
    OpenedFile file;
    ASSERT_TRUE(openFile(file, systemFileCalls(), path.c_str(), FileOpening::kReplacing));
    // The reader below must see exactly these 7 bytes while the file is still open. That shows
    // both that the older, longer contents were cut off at opening and that writeFile does not
    // hold bytes back until the close.
    ASSERT_TRUE(writeFile(file, "1,2,3\r\n", 7));
    {
        std::ifstream reader(path, std::ios::binary);
        EXPECT_TRUE(reader) << "reading was denied";
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()),
                  "1,2,3\r\n");
    }
    EXPECT_TRUE(closeFile(file));
    // Replacing creates the file too.
    std::string fresh = (folder_ / "fresh.csv").string();
    // The same OpenedFile is used again, which relies on the successful close before it.
    ASSERT_TRUE(openFile(file, systemFileCalls(), fresh.c_str(), FileOpening::kReplacing));
    EXPECT_TRUE(closeFile(file));
    EXPECT_TRUE(fs::is_regular_file(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST_F(FileIoTest, CreatingRefusesANameThatExistsAndAppendingWritesAtTheEnd) {
    std::string path = write("marker", "first\n");
    OpenedFile file;
    // The refusal must leave both the file and the OpenedFile usable: the next line opens the same
    // name with the same object, and "first" must still be there at the end.
    EXPECT_FALSE(openFile(file, systemFileCalls(), path.c_str(), FileOpening::kCreating));
    ASSERT_TRUE(openFile(file, systemFileCalls(), path.c_str(), FileOpening::kAppending));
    ASSERT_TRUE(writeFile(file, "second\n", 7));
    EXPECT_TRUE(closeFile(file));
    std::ifstream reader(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), "first\nsecond\n");
    const std::string fresh = (folder_ / "fresh").string();
    ASSERT_TRUE(openFile(file, systemFileCalls(), fresh.c_str(), FileOpening::kCreating));
    EXPECT_TRUE(closeFile(file));
    EXPECT_TRUE(fs::is_regular_file(fresh));
}

TEST_F(FileIoTest, RenamingReplacesTheTargetAndRemovingTakesTheFileAway) {
    // The target starts out longer than the source, so leftovers of the old contents would show in
    // the comparison.
    const std::string from = write("copy.new", "new"), to = write("group.tsv", "old, longer");
    ASSERT_TRUE(renameFile(systemFileCalls(), from.c_str(), to.c_str()));
    EXPECT_FALSE(fs::exists(from));
    {
        std::ifstream reader(to, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), "new");
    }
    // The source is gone by now, so the rename fails; the target must survive that, because the
    // next line still has to find it to remove it.
    EXPECT_FALSE(renameFile(systemFileCalls(), from.c_str(), to.c_str()));
    ASSERT_TRUE(removeFile(systemFileCalls(), to.c_str()));
    EXPECT_FALSE(fs::exists(to));
    EXPECT_FALSE(removeFile(systemFileCalls(), to.c_str()));
}

#if !defined(_WIN32)
// The one real full disk: the system's own refusal must reach the caller as a failed write.
TEST_F(FileIoTest, FullDiskRefusesTheWrite) {
    // On Linux /dev/full opens normally and refuses each write for lack of space, so the failure
    // appears in writeFile and not in openFile.
    OpenedFile file;
    if (!openFile(file, systemFileCalls(), "/dev/full", FileOpening::kReplacing)) GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(writeFile(file, "1,2,3\r\n", 7));
    closeFile(file);
}
#endif

// ---------------------------------------------------------------------------------------------
// Above the calls: a scripted system, one result per call.

struct Step {
    FileResult result;
    std::size_t bytes;  // read or taken by a call that is done
};

// The steps are shared by all scripted calls and used up in order, whichever call asks, so a
// script must list them in the order the file functions make their calls.
std::vector<Step> script;
std::size_t scriptAt = 0;
std::string taken;  // what the scripted writes took
int scriptedCloses = 0;

// A call beyond the script fails without moving scriptAt, so an unexpected extra call shows up as
// a failure instead of reading past the vector.
Step nextStep() { return scriptAt < script.size() ? script[scriptAt++] : Step{FileResult::kFailed, 0}; }

FileResult scriptedOpen(const char*, FileOpening, FileHandle& file) {
    Step step = nextStep();
    // The number is arbitrary, as the other scripted calls ignore the handle; it is set only when
    // the open succeeds.
    if (step.result == FileResult::kDone) file = 7;
    return step.result;
}
FileResult scriptedRead(FileHandle, char* buffer, std::size_t capacity, std::size_t& got) {
    Step step = nextStep();
    // The count is reported whatever the result, so a script can pair a failure with bytes, as
    // ReadFailureReadsAsTheEnd does.
    got = step.bytes < capacity ? step.bytes : capacity;
    for (std::size_t i = 0; i < got; ++i) buffer[i] = 'r';
    return step.result;
}
FileResult scriptedWrite(FileHandle, const char* bytes, std::size_t count, std::size_t& put) {
    Step step = nextStep();
    // Limited to what was offered, so a step may name more than remains: {kDone, 9} with 3 bytes
    // left takes 3.
    put = step.bytes < count ? step.bytes : count;
    if (step.result == FileResult::kDone) taken.append(bytes, put);
    return step.result;
}
FileResult scriptedClose(FileHandle) {
    ++scriptedCloses;
    return nextStep().result;
}
// The last two entries are null, so this table serves only opening, reading, writing and closing.
const FileCalls kScripted = {scriptedOpen, scriptedRead, scriptedWrite, scriptedClose, nullptr, nullptr};

void startScript(std::vector<Step> steps) {
    script = std::move(steps);
    scriptAt = 0;
    taken.clear();
    scriptedCloses = 0;
}

constexpr FileResult kDone = FileResult::kDone;
constexpr FileResult kInterrupted = FileResult::kInterrupted;
constexpr FileResult kFailed = FileResult::kFailed;

TEST(FileCallsAbove, InterruptedCallsAreMadeAgainAndShortWritesContinued) {
    startScript({{kInterrupted, 0}, {kInterrupted, 0}, {kDone, 0},          // open
                 {kInterrupted, 0}, {kDone, 3},                             // read
                 {kDone, 2}, {kInterrupted, 0}, {kDone, 1}, {kDone, 9},     // write of 6 bytes
                 {kDone, 0}});                                              // close
    OpenedFile file;
    ASSERT_TRUE(openFile(file, kScripted, "a", FileOpening::kReplacing));
    char buffer[8];
    EXPECT_EQ(readFile(file, buffer, sizeof buffer), 3u);
    // The six bytes go in three pieces: 2 taken, an interruption, 1 taken, then the last 3, as the
    // step of 9 is limited to what is left.
    EXPECT_TRUE(writeFile(file, "abcdef", 6));
    EXPECT_EQ(taken, "abcdef");
    EXPECT_TRUE(closeFile(file));
    // All ten steps must be used; a call that gave up early would leave some over.
    EXPECT_EQ(scriptAt, script.size());
}

// A write that is done but took no bytes counts as a failure, since repeating it might never end.
// What was taken before the failure stays taken: "ab" has reached the file although writeFile
// returns false.
TEST(FileCallsAbove, RefusalsAreFailures) {
    const struct {
        const char* name;
        std::vector<Step> steps;  // after a successful open
        bool written;
        std::string taken;
    } cases[] = {
        {"failed at once", {{kFailed, 0}}, false, ""},
        {"failed after a part", {{kDone, 2}, {kFailed, 0}}, false, "ab"},
        {"took nothing", {{kDone, 2}, {kDone, 0}}, false, "ab"},
        {"whole", {{kDone, 6}}, true, "abcdef"},
    };
    for (const auto& c : cases) {
        std::vector<Step> steps = {{kDone, 0}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        startScript(steps);
        OpenedFile file;
        ASSERT_TRUE(openFile(file, kScripted, "a", FileOpening::kReplacing)) << c.name;
        EXPECT_EQ(writeFile(file, "abcdef", 6), c.written) << c.name;
        EXPECT_EQ(taken, c.taken) << c.name;
    }
}

TEST(FileCallsAbove, ReadFailureReadsAsTheEnd) {
    // The failing read also delivers 4 bytes, yet readFile must return 0: the result decides, not
    // the count.
    startScript({{kDone, 0}, {kDone, 4}, {kFailed, 4}});
    OpenedFile file;
    ASSERT_TRUE(openFile(file, kScripted, "a", FileOpening::kReading));
    char buffer[8];
    EXPECT_EQ(readFile(file, buffer, sizeof buffer), 4u);
    EXPECT_EQ(readFile(file, buffer, sizeof buffer), 0u);
}

TEST(FileCallsAbove, CloseIsMadeOnceAndReportsItsFailure) {
    // An interrupted close is not repeated, unlike the other calls. On Linux the descriptor is
    // already released by then, and a second close could hit one that another thread has just been
    // given.
    for (FileResult closing : {kDone, kInterrupted, kFailed}) {
        startScript({{kDone, 0}, {closing, 0}});
        OpenedFile file;
        ASSERT_TRUE(openFile(file, kScripted, "a", FileOpening::kReading));
        EXPECT_EQ(closeFile(file), closing == kDone);
        // The handle is gone: a second close asks nothing of the system.
        EXPECT_TRUE(closeFile(file));
        EXPECT_EQ(scriptedCloses, 1);
    }
    // A refused open leaves nothing to close.
    startScript({{kFailed, 0}});
    OpenedFile file;
    EXPECT_FALSE(openFile(file, kScripted, "a", FileOpening::kReading));
    // Closing a file that never opened succeeds without a system call, so callers need not
    // remember whether the open worked.
    EXPECT_TRUE(closeFile(file));
    EXPECT_EQ(scriptedCloses, 0);
}

}  // namespace
