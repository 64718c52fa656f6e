// Tests of the one way the command writes a file into an output folder or into --out: a write that
// fails at its first write, its last write, its close or its rename leaves the earlier finished
// folder (or file) byte for byte, no claimed file behind, and one line that names the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "command/folders/out_files.h"
#include "command/products/group_files.h"
#include "command/runs/input_run.h"
#include "common/name_endings.h"
#include "hostlib/plugin_library.h"

namespace {

namespace fs = std::filesystem;

// The point at which a file's writing fails. lastWrite works only for a path whose writes were
// counted in an earlier unarmed run.
enum class Call { firstWrite, lastWrite, close, rename };

// The system's calls, with one call of one file (named by the end of its path) made to fail as a
// full disk does. Counting the writes of each file first tells which write is its last.
struct Fault {
    // False during the run that counts and makes the earlier output, true during the run that must
    // fail.
    bool armed = false;
    std::string file;
    Call call = Call::firstWrite;
    // Write and close are given only a handle, so the path is remembered from the open.
    std::map<FileHandle, std::string> names;
    std::map<std::string, int> writes;     // so far, per path
    std::map<std::string, int> counted;    // in the counting run, per path
    int failures = 0;
};
// Global because the functions in kFaultCalls have no parameter for state of their own. The
// fixture resets it before and after each test.
Fault fault;

// Matches the end of the path, so the cases need not know the temporary folder. A case that starts
// with a slash matches a whole file name.
bool hits(const std::string& path, Call call) { return fault.armed && fault.call == call && endsWith(path, fault.file); }

// Sets errno as the system would: the tests look for its text, "no space left on device", in the
// printed line.
FileResult failAsFullDisk() {
    ++fault.failures;
    errno = ENOSPC;
    return FileResult::kFailed;
}

FileResult faultOpen(const char* path, FileOpening how, FileHandle& file) {
    const FileResult result = systemFileCalls().open(path, how, file);
    if (result == FileResult::kDone) {
        fault.names[file] = path;
        // Starts the count again at each open, so that the second run's first write to the same
        // path is number 1 again.
        fault.writes[path] = 0;
    }
    return result;
}

FileResult faultRead(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got) {
    return systemFileCalls().read(file, buffer, capacity, got);
}

FileResult faultWrite(FileHandle file, const char* bytes, std::size_t count, std::size_t& put) {
    const std::string& path = fault.names[file];
    const int number = ++fault.writes[path];
    // Each unarmed write overwrites the count, so the last one leaves the total: a file written in
    // 5 calls leaves 5, and the armed run fails at its fifth. This holds as long as both runs
    // write the file in the same number of calls. A file written in one call fails at the same
    // write for firstWrite and lastWrite.
    if (!fault.armed) fault.counted[path] = number;
    if ((hits(path, Call::firstWrite) && number == 1) ||
        (hits(path, Call::lastWrite) && number == fault.counted[path]))
        return failAsFullDisk();
    return systemFileCalls().write(file, bytes, count, put);
}

FileResult faultClose(FileHandle file) {
    // A copy, not a reference, because the entry is erased on the next line while the path is
    // still needed. The entry has to go because the system may give the same handle to another
    // file.
    const std::string path = fault.names[file];
    fault.names.erase(file);
    // The file is really closed even when a failure is reported, so the test leaks no handle.
    const FileResult result = systemFileCalls().close(file);
    return hits(path, Call::close) ? failAsFullDisk() : result;
}

FileResult faultRename(const char* from, const char* to) {
    // Matched by the new name, not the old one. On a fault nothing is renamed, so both paths stay
    // as they were.
    return hits(to, Call::rename) ? failAsFullDisk() : systemFileCalls().rename(from, to);
}

FileResult faultRemove(const char* path) { return systemFileCalls().remove(path); }

const FileCalls kFaultCalls = {faultOpen, faultRead, faultWrite, faultClose, faultRename, faultRemove};

// Every file and folder below `root`, with the files' bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Sorted by path, so two snapshots compare equal whatever order the folders are walked in.
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // The slash keeps a folder apart from an empty file, and lets the comparison notice an
            // empty folder left behind.
            found[relative + "/"] = "";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            found[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end adds no empty line, so one printed message counts as one.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class FolderWritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Of this process alone: other builds' tests may run the same cases at the same time.
        out_ = fs::path(::testing::TempDir()) /
               ("folder-writes-" + std::to_string(::getpid()) + "-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(out_);
        // Makes parent folders too: the name of a parameterized test has a slash in it, as in
        // "Test/MarkerClose".
        fs::create_directories(out_);
        std::string error;
        ASSERT_TRUE(plugin_.open(QUALMIRA_PLUGIN_FILE, error)) << error;
        settings_.phantom = PhantomSize{16, 16, 8, 30};
        // Routes the run's file calls through the counting and failing functions above.
        settings_.files = &kFaultCalls;
        // The run's folder is "phantom" below out_, which is why the cases name paths such as
        // "phantom/.qualmira-run".
        input_ = PlannedInput{"phantom", "", (out_ / "phantom").string(), out_.string(), ""};
        fault = Fault();
    }
    void TearDown() override {
        fault = Fault();
        fs::remove_all(out_);
    }
    // One input run; what it printed on standard error.
    std::string runOnce(InputResult& result) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // True is expected even of a run that meets a fault: the failure shows in the result's
        // status. EXPECT and not ASSERT, as GoogleTest's fatal checks need a function that returns
        // void.
        const bool whole = runInput(input_, settings_, plugin_, result);
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(whole);
        return ::testing::internal::GetCapturedStderr();
    }
    fs::path out_;
    PluginLibrary plugin_;
    RunSettings settings_;
    PlannedInput input_;
};

struct FolderFault {
    const char* name;
    const char* file;  // the end of its path
    Call call;
    const char* named = nullptr;  // what the line names, when not the file
};

// Takes the folder and plug-in set-up from the fixture and the fault from the parameter.
class FolderFaultTest : public FolderWritesTest, public ::testing::WithParamInterface<FolderFault> {};

TEST_P(FolderFaultTest, LeavesTheEarlierFinishedFolderAndSaysWhichFileInOneLine) {
    const FolderFault& c = GetParam();
    // The earlier finished run, made through the same calls, which count each file's writes.
    InputResult earlier;
    runOnce(earlier);
    ASSERT_EQ(earlier.status, InputStatus::completed) << earlier.reason;
    const auto before = snapshot(out_);
    // Guards the comparison below: two snapshots without a finished run would also be equal.
    ASSERT_TRUE(before.count("phantom/results.json"));

    // Armed only now, so the counts of the first run stand and that run itself met no fault.
    fault.armed = true;
    fault.file = c.file;
    fault.call = c.call;
    InputResult result;
    const std::string told = runOnce(result);
    // Exactly one failure: with none, a misspelt file name would go unnoticed, and more would mean
    // that the failed call was tried again.
    EXPECT_EQ(fault.failures, 1) << "the fault was not met: " << c.file;
    EXPECT_EQ(result.status, InputStatus::error);
    // Covers names as well as bytes, so a leftover temporary file or a set-aside folder fails the
    // test too.
    EXPECT_EQ(snapshot(out_), before);
    const std::vector<std::string> lines = linesOf(told);
    ASSERT_EQ(lines.size(), 1u) << told;
    EXPECT_NE(lines[0].find(c.named != nullptr ? c.named : c.file), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no space left on device"), std::string::npos) << lines[0];
}

// Each file is named by the end of the path it is written to. The set-aside case fails a rename
// whose target is ".phantom.previous", while the line printed names the folder that was to be
// moved, hence its fourth value.
INSTANTIATE_TEST_SUITE_P(
    OutputFiles, FolderFaultTest,
    ::testing::Values(
        FolderFault{"MarkerFirstWrite", "phantom/.qualmira-run", Call::firstWrite},
        FolderFault{"MarkerLastWrite", "phantom/.qualmira-run", Call::lastWrite},
        FolderFault{"MarkerClose", "phantom/.qualmira-run", Call::close},
        FolderFault{"SettingAsideTheEarlierRun", ".phantom.previous", Call::rename, "/phantom aside"},
        FolderFault{"MapFirstWrite", "maps/tsnr.nii.gz", Call::firstWrite},
        FolderFault{"MapLastWrite", "maps/outliers_max_z.nii.gz", Call::lastWrite},
        FolderFault{"MapClose", "maps/tsnr.nii.gz", Call::close},
        FolderFault{"VolumesTsvFirstWrite", "phantom_volumes.tsv", Call::firstWrite},
        FolderFault{"VolumesTsvClose", "phantom_volumes.tsv", Call::close},
        FolderFault{"PictureFirstWrite", "quicklook.png", Call::firstWrite},
        FolderFault{"PictureLastWrite", "quicklook.png", Call::lastWrite},
        FolderFault{"PictureClose", "quicklook.png", Call::close},
        FolderFault{"ReportFirstWrite", "report.html", Call::firstWrite},
        FolderFault{"ReportClose", "report.html", Call::close},
        FolderFault{"LogClose", "log.txt", Call::close},
        FolderFault{"MapsJsonLastWrite", "maps.json", Call::lastWrite},
        FolderFault{"ResultsFirstWrite", "results.json", Call::firstWrite},
        FolderFault{"ResultsLastWrite", "results.json", Call::lastWrite},
        FolderFault{"ResultsClose", "results.json", Call::close}),
    [](const ::testing::TestParamInfo<FolderFault>& info) { return std::string(info.param.name); });

// Two input results, enough for --out's group files.
std::vector<InputResult> twoResults(const fs::path& out) {
    // One completed and one failed, so that the pages have a reason to show; the test below
    // changes that reason.
    std::vector<InputResult> results(2);
    for (int i = 0; i < 2; ++i) {
        results[i].label = "run" + std::to_string(i + 1) + ".nii.gz";
        results[i].folder = (out / ("run" + std::to_string(i + 1))).string();
        results[i].subfolder = "run" + std::to_string(i + 1);
        results[i].status = i == 0 ? InputStatus::completed : InputStatus::failed;
        results[i].reason = i == 0 ? "" : "the plug-in refused";
        results[i].haveRecords = true;
    }
    return results;
}

struct GroupFault {
    const char* name;
    const char* file;
    Call call;
};

class GroupFaultTest : public FolderWritesTest, public ::testing::WithParamInterface<GroupFault> {};

TEST_P(GroupFaultTest, LeavesTheEarlierFileWholeAndNoCopyBehind) {
    const GroupFault& c = GetParam();
    const std::vector<InputResult> results = twoResults(out_);
    bool written = false;
    ::testing::internal::CaptureStdout();
    // The unarmed first call makes the earlier files and counts the writes to their ".new" copies,
    // which the lastWrite case needs.
    ASSERT_TRUE(writeOutPages(results, {}, out_.string(), written, kFaultCalls));
    ASSERT_TRUE(written);
    const auto before = snapshot(out_);
    std::vector<InputResult> changed = results;
    // Makes the new pages differ from the old ones; with equal content a wrongly replaced file
    // could not be told from a kept one.
    changed[1].reason = "another reason";
    fault.armed = true;
    fault.file = c.file;
    fault.call = c.call;
    ::testing::internal::CaptureStderr();
    // Returns true although a file fails; the failure is told through `written`.
    ASSERT_TRUE(writeOutPages(changed, {}, out_.string(), written, kFaultCalls));
    const std::string told = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_EQ(fault.failures, 1);
    auto after = snapshot(out_);
    // The other file may be replaced; the one that failed is as it was, and no copy is left.
    const std::string failed = std::string(c.file).find("group.tsv") != std::string::npos ? "group.tsv" : "index.html";
    // A file that has vanished gives an empty string here and so does not match either.
    EXPECT_EQ(after[failed], before.at(failed));
    EXPECT_FALSE(after.count("." + failed + ".new"));
    const std::vector<std::string> lines = linesOf(told);
    ASSERT_EQ(lines.size(), 1u) << told;
    EXPECT_NE(lines[0].find(failed), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no space left on device"), std::string::npos) << lines[0];
}

// Writes and closes are met on the hidden copy, renames on the final name, since a rename is
// matched by its target.
INSTANTIATE_TEST_SUITE_P(
    OutFiles, GroupFaultTest,
    ::testing::Values(GroupFault{"GroupTableFirstWrite", ".group.tsv.new", Call::firstWrite},
                      GroupFault{"GroupTableLastWrite", ".group.tsv.new", Call::lastWrite},
                      GroupFault{"GroupTableClose", ".group.tsv.new", Call::close},
                      GroupFault{"GroupTableRename", "/group.tsv", Call::rename},
                      GroupFault{"IndexFirstWrite", ".index.html.new", Call::firstWrite},
                      GroupFault{"IndexClose", ".index.html.new", Call::close},
                      GroupFault{"IndexRename", "/index.html", Call::rename}),
    [](const ::testing::TestParamInfo<GroupFault>& info) { return std::string(info.param.name); });

}  // namespace
