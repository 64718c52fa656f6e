// The per-volume listing in the log and the CSV file beside the VTC, written to a real folder.
#include "outputs/outlier_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#if defined(_WIN32)
#include <share.h>
#endif

#include "run/outlier_stage.h"
#include "run/run_sequence.h"
#include "tests/support/comma_locale.h"
#include "tests/support/file_faults.h"
#include "tests/support/host_double.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The line feed is part of the text: message and path reach the log as one entry, so tests append
// the path straight to this prefix.
const char kSavedPrefix[] = "The outlier data was saved to: \n";

// Binary mode keeps CR LF as two characters, which the comparisons rely on. A file that cannot be
// opened reads as an empty string, so it fails a comparison with real contents instead of stopping
// the test.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Each test gets its own folder and a run whose VTC is run1.vtc inside it, which puts the CSV at
// run1.csv. The code under test is handed run and not log, yet its lines are read from log, so the
// double has to exist before the first call.
class OutlierReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        initAnalysisRun(run);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string unique = std::string("qualmira-report-") + info->name() + "-" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        // Parameterized tests have a slash in their names, which would otherwise split the folder
        // name into nested folders.
        for (char& c : unique)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / unique;
        fs::create_directories(dir);
        setVtcPath((dir / "run1.vtc").string());
    }
    void TearDown() override {
        // The error_code overload does not throw, so a folder that cannot be removed leaves the
        // test's result alone.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // fileName is a fixed array, so the length must stay below its size to leave room for a NUL.
    // Clearing it first matters when a shorter path replaces a longer one: after run1.vtc, copying
    // run1 alone would leave ".vtc" behind. A failed ASSERT_LT leaves this helper but not the test
    // that called it.
    void setVtcPath(const std::string& path) {
        ASSERT_LT(path.size(), sizeof run.vtc.fileName);
        std::memset(run.vtc.fileName, 0, sizeof run.vtc.fileName);
        std::memcpy(run.vtc.fileName, path.data(), path.size());
    }
    // run keeps raw pointers into the two member vectors, so they are taken after the moves and
    // the vectors must not change while run is in use. The number of volumes comes from the
    // outliers alone; spikes needs at least as many entries. Empty lists give a run of zero
    // volumes.
    void setCounts(std::vector<std::int32_t> outliers, std::vector<std::int32_t> spikes) {
        outlierCounts = std::move(outliers);
        spikeCounts = std::move(spikes);
        run.volumeCount = std::int32_t(outlierCounts.size());
        run.outlierCounts = outlierCounts.data();
        run.spikeCounts = spikeCounts.data();
    }
    fs::path csvPath() const { return dir / "run1.csv"; }
    // Without a CR LF in the file, find gives npos and the whole contents come back.
    std::string headerLine() const {
        std::string bytes = readBytes(csvPath());
        return bytes.substr(0, bytes.find("\r\n"));
    }

    HostDouble log;
    AnalysisRun run;
    fs::path dir;
    std::vector<std::int32_t> outlierCounts;
    std::vector<std::int32_t> spikeCounts;
};

// Volume numbers start at 1 although the counts are stored from index 0: outlierCounts[1] is 17
// and appears as "2,17,2".
TEST_F(OutlierReportTest, FourVolumesWithDefaultsGiveTheHeaderAndOneLinePerVolume) {
    setCounts({0, 17, 3, 0}, {0, 2, 0, 0});
    logRunOutliers(run);
    ASSERT_TRUE(writeRunOutlierCsv(run));

    EXPECT_EQ(readBytes(csvPath()),
              "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,0,0\r\n2,17,2\r\n3,3,0\r\n4,0,0\r\n");
    // The listing is off by default; the path line is the only log entry.
    EXPECT_EQ(log.logLines, (Strings{kSavedPrefix + csvPath().string()}));
}

struct HeaderCase {
    float value;
    const char* text;
};

class CsvHeaderTest : public OutlierReportTest, public ::testing::WithParamInterface<HeaderCase> {};

// Both settings get the same number, so one expected text checks both places, and with no volumes
// the header is the entire file.
TEST_P(CsvHeaderTest, SettingsAreWrittenInShortGeneralForm) {
    run.settings.maxDeviation = GetParam().value;
    run.settings.spikeDefinition = GetParam().value;
    setCounts({}, {});
    ASSERT_TRUE(writeRunOutlierCsv(run));
    std::string text = GetParam().text;
    EXPECT_EQ(readBytes(csvPath()), "Volume, Outliers (stddev>" + text + "), Spikes (stddev:" + text + ")\r\n");
}

// Six significant digits hide the float's own rounding: 4.2f is about 4.1999998 as a double and
// still prints as 4.2. 999999.5f rounds up to 1000000, a seventh digit, and so moves to the
// exponent form 1e+006, while 123456.7f rounds to 123457 and stays plain.
INSTANTIATE_TEST_SUITE_P(Values, CsvHeaderTest,
                         ::testing::Values(HeaderCase{4.0f, "4"}, HeaderCase{2.5f, "2.5"}, HeaderCase{4.2f, "4.2"},
                                           HeaderCase{3.14f, "3.14"}, HeaderCase{0.0001f, "0.0001"},
                                           HeaderCase{0.00005f, "5e-005"}, HeaderCase{1e6f, "1e+006"},
                                           HeaderCase{1e7f, "1e+007"}, HeaderCase{123456789.0f, "1.23457e+008"},
                                           HeaderCase{123456.7f, "123457"}, HeaderCase{999999.5f, "1e+006"},
                                           HeaderCase{1e-10f, "1e-010"}, HeaderCase{0.0f, "0"},
                                           HeaderCase{-2.5f, "-2.5"}));

// The CSV header follows maxDeviation; the first line of the listing is fixed text and reads 4
// here too.
TEST_F(OutlierReportTest, HeaderNamesBothSettingsWhileTheListingStillReadsFour) {
    run.settings.maxDeviation = 2.5f;
    run.settings.outliersToLog = true;
    setCounts({1}, {0});
    logRunOutliers(run);
    ASSERT_TRUE(writeRunOutlierCsv(run));
    EXPECT_EQ(headerLine(), "Volume, Outliers (stddev>2.5), Spikes (stddev:3)");
    EXPECT_EQ(log.logLines.front(), "Number of deviating voxels (std>4) per volume");
}

struct WidthCase {
    std::int32_t volume;  // the volume the counts stand at; the run has this many volumes
    std::int32_t outliers;
    std::int32_t spikes;
    const char* listed;
    const char* csvLine;
};

class ListingWidthTest : public OutlierReportTest, public ::testing::WithParamInterface<WidthCase> {};

// The counts stand at the last volume, so the volume number itself can be made wide: the case for
// volume 1000 lists 999 volumes of zeros before it.
TEST_P(ListingWidthTest, NumbersArePaddedToTheirFieldsOrTakeTheRoomTheyNeed) {
    const WidthCase& c = GetParam();
    std::vector<std::int32_t> outliers(std::size_t(c.volume), 0), spikes(std::size_t(c.volume), 0);
    outliers.back() = c.outliers;
    spikes.back() = c.spikes;
    setCounts(outliers, spikes);
    run.settings.outliersToLog = true;
    logRunOutliers(run);
    ASSERT_TRUE(writeRunOutlierCsv(run));

    ASSERT_EQ(log.logLines.size(), std::size_t(c.volume) + 2);  // first entry, volumes, path line
    // Entry 0 is the heading, so entry n belongs to volume n.
    EXPECT_EQ(log.logLines[std::size_t(c.volume)], c.listed);
    std::string bytes = readBytes(csvPath());
    // The CR LF in front ties the match to a whole line. Without it "7,12,3" would also match the
    // end of "17,12,3". For volume 1 it is the header's line end.
    std::string ending = std::string("\r\n") + c.csvLine + "\r\n";
    // Guards the unsigned subtraction below, which would wrap on a shorter file.
    ASSERT_GE(bytes.size(), ending.size());
    EXPECT_EQ(bytes.substr(bytes.size() - ending.size()), ending);
}

// The volume has a field of three characters and each count one of five, padded on the left: 7
// gets two spaces and 12 gets three. A longer number is not cut, so 123456 takes six. The smallest
// int32 is written as -2147483647 - 1 because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Counts, ListingWidthTest,
    ::testing::Values(WidthCase{7, 12, 3, "Volume   7:    12, of which     3 spikes", "7,12,3"},
                      WidthCase{1, 0, 0, "Volume   1:     0, of which     0 spikes", "1,0,0"},
                      WidthCase{1000, 123456, 99999, "Volume 1000: 123456, of which 99999 spikes", "1000,123456,99999"},
                      WidthCase{2, 2147483647, -2147483647 - 1, "Volume   2: 2147483647, of which -2147483648 spikes",
                                "2,2147483647,-2147483648"}));

TEST_F(OutlierReportTest, ListingHasOneEntryPerVolumeNumberedFromOne) {
    setCounts({5, 0, 31}, {1, 0, 4});
    run.settings.outliersToLog = true;
    run.settings.outliersToCsv = false;
    logRunOutliers(run);
    EXPECT_EQ(log.logLines, (Strings{"Number of deviating voxels (std>4) per volume",
                                     "Volume   1:     5, of which     1 spikes",
                                     "Volume   2:     0, of which     0 spikes",
                                     "Volume   3:    31, of which     4 spikes"}));
}

TEST_F(OutlierReportTest, NoVolumesGiveTheFirstEntryAndTheHeaderAlone) {
    setCounts({}, {});
    run.settings.outliersToLog = true;
    logRunOutliers(run);
    ASSERT_TRUE(writeRunOutlierCsv(run));
    EXPECT_EQ(readBytes(csvPath()), "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n");
    EXPECT_EQ(log.logLines, (Strings{"Number of deviating voxels (std>4) per volume", kSavedPrefix + csvPath().string()}));
}

TEST_F(OutlierReportTest, OlderLongerFileIsReplacedWhole) {
    // These 10002 bytes are far more than the new file needs; opening without truncation would
    // leave the rest of the x's behind.
    writeBytes(csvPath(), std::string(10000, 'x') + "\r\n");
    setCounts({2}, {1});
    ASSERT_TRUE(writeRunOutlierCsv(run));
    EXPECT_EQ(readBytes(csvPath()), "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,2,1\r\n");
}

TEST_F(OutlierReportTest, LastThreeCharactersAreReplacedWhateverTheyAre) {
    // "run1" has no extension. Its last three characters, "un1", are replaced just as "vtc" would
    // be, which leaves "r" plus "csv".
    setVtcPath((dir / "run1").string());
    setCounts({0}, {0});
    ASSERT_TRUE(writeRunOutlierCsv(run));
    EXPECT_TRUE(fs::exists(dir / "rcsv"));
    EXPECT_FALSE(fs::exists(dir / "run1.csv"));
    EXPECT_EQ(log.logLines, (Strings{kSavedPrefix + (dir / "rcsv").string()}));
}

TEST_F(OutlierReportTest, FileHeldOpenByAReaderIsStillReplaced) {
    writeBytes(csvPath(), "old contents that are longer than the new ones\r\n");
    std::FILE* reader = std::fopen(csvPath().string().c_str(), "rb");
    ASSERT_NE(reader, nullptr);
    setCounts({3}, {0});
    bool written = writeRunOutlierCsv(run);
    std::fclose(reader);
    EXPECT_TRUE(written);
    EXPECT_EQ(readBytes(csvPath()), "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,3,0\r\n");
}

#if defined(_WIN32)
TEST_F(OutlierReportTest, FileHeldExclusivelyCannotBeOpened) {
    writeBytes(csvPath(), "held\r\n");
    // _SH_DENYRW refuses other opens for reading and for writing. That makes writeRunOutlierCsv
    // fail at its open, before it can truncate, so "held" survives. The holder has to close before
    // readBytes, which would be refused too.
    std::FILE* holder = _fsopen(csvPath().string().c_str(), "rb", _SH_DENYRW);
    ASSERT_NE(holder, nullptr);
    setCounts({3}, {0});
    bool written = writeRunOutlierCsv(run);
    std::fclose(holder);
    EXPECT_FALSE(written);
    EXPECT_EQ(log.logLines, (Strings{"Opening CSV file failed!"}));
    EXPECT_EQ(readBytes(csvPath()), "held\r\n");
}
#endif

enum class Unopenable { MissingFolder, FileAsFolder, FolderAsFile };

class UnopenableCsvTest : public OutlierReportTest, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(UnopenableCsvTest, EndsTheRunWithTheOpenFailureLine) {
    switch (GetParam()) {
        case Unopenable::MissingFolder:
            setVtcPath((dir / "missing" / "run1.vtc").string());
            break;
        case Unopenable::FileAsFolder:
            writeBytes(dir / "plain", "a file, not a folder");
            setVtcPath((dir / "plain" / "run1.vtc").string());
            break;
        case Unopenable::FolderAsFile:
            fs::create_directory(csvPath());
            break;
    }
    setCounts({1, 2}, {0, 0});
    run.settings.outliersToLog = true;
    logRunOutliers(run);
    EXPECT_FALSE(writeRunOutlierCsv(run));
    ASSERT_EQ(log.logLines.size(), 4u);
    EXPECT_EQ(log.logLines.back(), "Opening CSV file failed!");  // the listing came before
    EXPECT_TRUE(log.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Folders, UnopenableCsvTest,
                         ::testing::Values(Unopenable::MissingFolder, Unopenable::FileAsFolder,
                                           Unopenable::FolderAsFile));

// ---------------------------------------------------------------------------------------------
// What the system does while the file is written.

const char kExampleFile[] = "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,0,0\r\n2,17,2\r\n3,3,0\r\n4,0,0\r\n";

// Each round has its own FileFaults, so the counters start at zero, and run.files is pointed at it
// anew because the object ends with the round. A piece of 0 leaves the writes whole.
TEST_F(OutlierReportTest, ShortAndInterruptedWritesGiveTheSameFile) {
    for (std::size_t piece : {1, 3, 0}) {
        for (bool interrupt : {false, true}) {
            FileFaults faults;
            faults.writePiece = piece;
            faults.interruptFirst = interrupt;
            run.files = &faults.calls();
            log.logLines.clear();
            setCounts({0, 17, 3, 0}, {0, 2, 0, 0});
            ASSERT_TRUE(writeRunOutlierCsv(run)) << piece;
            EXPECT_EQ(readBytes(csvPath()), kExampleFile) << piece;
            EXPECT_EQ(log.logLines, (Strings{kSavedPrefix + csvPath().string()}));
            // One write per line, or as many as the pieces it takes.
            int writes = 0;
            // Steps through the expected file line by line and adds each line's number of pieces,
            // rounded up. The header has 48 bytes: in pieces of 3 that is 16 writes, and "1,0,0"
            // with its CR LF, 7 bytes, takes 3. A piece of 0 gives 5 writes, one for each line.
            const std::string file = kExampleFile;
            for (std::size_t at = 0; at < file.size();) {
                std::size_t length = file.find("\r\n", at) + 2 - at;
                writes += piece == 0 ? 1 : int((length + piece - 1) / piece);
                at += length;
            }
            EXPECT_EQ(faults.writes, writes) << piece;
            // The write count above is the same with and without an interruption, so the
            // interrupted attempt is repeated and counted apart.
            EXPECT_EQ(faults.interruptions > 0, interrupt);
            EXPECT_EQ(faults.openFiles, 0);
        }
    }
}

struct CsvFaultCase {
    const char* name;
    int failWriteAt;  // 1 for the header, 2 for the first volume, ...; 0: none
    bool failClose;
    std::size_t linesWritten;  // reach the file before the refusal
};

class CsvFaultTest : public OutlierReportTest, public ::testing::WithParamInterface<CsvFaultCase> {};

// A full disk or a deferred failure: the listing has been logged, the file is closed, and the
// write failure line is the run's last word.
TEST_P(CsvFaultTest, RefusedWriteOrCloseEndsTheRunWithTheWriteFailureLine) {
    const CsvFaultCase& c = GetParam();
    FileFaults faults;
    faults.failWriteAt = c.failWriteAt;
    faults.failClose = c.failClose;
    run.files = &faults.calls();
    setCounts({0, 17, 3, 0}, {0, 2, 0, 0});
    run.settings.outliersToLog = true;
    logRunOutliers(run);
    EXPECT_FALSE(writeRunOutlierCsv(run));
    // The heading, four volumes and the failure line; the line that names the saved file must be
    // missing.
    ASSERT_EQ(log.logLines.size(), 6u);
    EXPECT_EQ(log.logLines[0], "Number of deviating voxels (std>4) per volume");
    EXPECT_EQ(log.logLines.back(), "Writing CSV file failed!");
    EXPECT_TRUE(log.messageBoxes.empty());
    // Nothing is written after the refused line, and the file is closed all the same.
    EXPECT_EQ(faults.writes, c.failWriteAt != 0 ? c.failWriteAt : 5);
    EXPECT_EQ(faults.closes, 1);
    EXPECT_EQ(faults.openFiles, 0);
    std::string expected = kExampleFile;
    std::size_t end = 0;
    // end moves past one CR LF for each line that got through. For ThirdVolumeRefused these are
    // the header and two volumes, 48 + 7 + 8 = 63 bytes; for HeaderRefused end stays 0 and the
    // file must be empty.
    for (std::size_t line = 0; line < c.linesWritten; ++line) end = expected.find("\r\n", end) + 2;
    EXPECT_EQ(readBytes(csvPath()), expected.substr(0, end));
}

INSTANTIATE_TEST_SUITE_P(Faults, CsvFaultTest,
                         ::testing::Values(CsvFaultCase{"HeaderRefused", 1, false, 0},
                                           CsvFaultCase{"ThirdVolumeRefused", 4, false, 3},
                                           CsvFaultCase{"CloseRefused", 0, true, 5},
                                           CsvFaultCase{"WriteAndCloseRefused", 2, true, 1}),
                         [](const ::testing::TestParamInfo<CsvFaultCase>& info) {
                             // GoogleTest puts this into the test's name, so it must be made of
                             // letters, digits and underscores and be unique within the suite.
                             return std::string(info.param.name);
                         });

TEST_F(OutlierReportTest, RefusedOpenEndsTheRunWithTheOpenFailureLine) {
    writeBytes(csvPath(), "older\r\n");
    FileFaults faults;
    faults.failOpen = true;
    run.files = &faults.calls();
    setCounts({1}, {0});
    EXPECT_FALSE(writeRunOutlierCsv(run));
    EXPECT_EQ(log.logLines, (Strings{"Opening CSV file failed!"}));
    // Nothing was opened, so there is nothing to close.
    EXPECT_EQ(faults.closes, 0);
    EXPECT_EQ(readBytes(csvPath()), "older\r\n");
}

TEST_F(OutlierReportTest, BothSwitchesOffWriteAndLogNothing) {
    run.settings.outliersToLog = false;
    run.settings.outliersToCsv = false;
    setCounts({1, 2}, {0, 1});
    logRunOutliers(run);
    // Having nothing to write counts as success.
    EXPECT_TRUE(writeRunOutlierCsv(run));
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(OutlierReportTest, CommaLocaleWritesTheSameFile) {
    CommaLocale locale;
    if (!locale.active) GTEST_SKIP() << "no locale with a decimal comma";
    run.settings.maxDeviation = 2.5f;
    run.settings.spikeDefinition = 0.00005f;
    // 1234567 would show a locale's digit grouping and 2.5 its decimal comma, which would also
    // read as a column separator in the CSV.
    setCounts({1234567, 3}, {1000, 0});
    ASSERT_TRUE(writeRunOutlierCsv(run));
    EXPECT_EQ(readBytes(csvPath()), "Volume, Outliers (stddev>2.5), Spikes (stddev:5e-005)\r\n1,1234567,1000\r\n2,3,0\r\n");
}

struct NameLengthCase {
    const char* label;
    bool bare;   // a bare name, which would land in the working folder, else a path in the test's folder
    int length;  // of the VTC's file name
    bool accepted;
};

class CsvNameLengthTest : public OutlierReportTest, public ::testing::WithParamInterface<NameLengthCase> {};

TEST_P(CsvNameLengthTest, PathsOutsideTheBufferAreRefusedLikeAnOpenFailure) {
    const NameLengthCase& c = GetParam();
    // The path is put together by hand so that its length can be set to the character; the
    // separator follows the one the temporary path already uses.
    std::string folder = dir.string() + (dir.string().find('\\') != std::string::npos ? "\\" : "/");
    std::string path;
    std::string stem;  // the path but its extension
    // Bare names of 0, 1 and 2 characters are too short to have three characters replaced.
    if (c.bare) {
        path.assign(std::size_t(c.length), 'a');
    } else {
        // Leaves room for at least one "v" between the folder and ".vtc" and keeps the subtraction
        // below from wrapping. With a folder of 60 characters, a length of 259 takes 195 of them.
        ASSERT_GT(std::size_t(c.length), folder.size() + 4);
        stem = folder + std::string(std::size_t(c.length) - folder.size() - 4, 'v');
        path = stem + ".vtc";
    }
    setVtcPath(path);
    setCounts({1}, {0});
    bool written = writeRunOutlierCsv(run);

    EXPECT_EQ(written, c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(log.logLines, (Strings{"Opening CSV file failed!"}));
        EXPECT_TRUE(fs::is_empty(dir));
        return;
    }
    const std::string csv = stem + ".csv";
    EXPECT_EQ(readBytes(csv), "Volume, Outliers (stddev>4), Spikes (stddev:3)\r\n1,1,0\r\n");
    // The saved line is cut at its end when the path does not fit.
    ASSERT_EQ(log.logLines.size(), 1u);
    // The prefix has 32 characters and the path 259, so the last 36 of the 291 are missing.
    EXPECT_EQ(log.logLines[0], (kSavedPrefix + csv).substr(0, 255));
}

// With its NUL a path of 259 characters fills 260 bytes, and one more is refused. The 700
// characters still fit the run's own field, which setVtcPath checks, so the refusal there comes
// from writeRunOutlierCsv.
INSTANTIATE_TEST_SUITE_P(Lengths, CsvNameLengthTest,
                         ::testing::Values(NameLengthCase{"Empty", true, 0, false}, NameLengthCase{"One", true, 1, false},
                                           NameLengthCase{"Two", true, 2, false},
                                           NameLengthCase{"Longest", false, 259, true},
                                           NameLengthCase{"OneTooLong", false, 260, false},
                                           NameLengthCase{"FieldLong", false, 700, false}),
                         [](const ::testing::TestParamInfo<NameLengthCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
