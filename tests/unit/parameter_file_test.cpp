// Reading the parameter file: line kinds, keys, values, the carried-over number, the log table.
#include "settings/parameter_file.h"

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

#include "tests/support/comma_locale.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "settings/quality_settings.h"
#include "settings/setting_table.h"
#include "tests/support/host_double.h"
#include "tests/support/file_faults.h"

namespace {

namespace fs = std::filesystem;

// Walks the setting table and not the struct's fields, so a setting added to the table is compared
// without a change here. Numbers are compared by their bits: that tells 0.0 from -0.0 and accepts
// no nearby value, so a parser that is off in the last place fails.
void expectSameSettings(const QualitySettings& actual, const QualitySettings& expected) {
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const char* key = settingAt(i).key;
        // A table entry is a switch or a number, and settingSwitch gives null for a number. The
        // other branch relies on that split when it dereferences settingNumber unchecked.
        if (const bool* flag = settingSwitch(actual, i)) {
            EXPECT_EQ(*flag, *settingSwitch(expected, i)) << key;
        } else {
            float a = *settingNumber(actual, i);
            float e = *settingNumber(expected, i);
            EXPECT_EQ(bitsOf(a), bitsOf(e)) << key << " " << a << " expected " << e;
        }
    }
}

// Every setting away from its default, so that a write of the default shows.
QualitySettings oppositeSettings() {
    QualitySettings s = defaultQualitySettings();
    for (std::size_t i = 0; i < settingCount(); ++i) {
        if (bool* flag = settingSwitch(s, i)) {
            *flag = !*flag;
        } else {
            // The defaults of 4 and 3 become 8.5 and 6.5. Adding 0.5 would move a default of 0 as
            // well, which doubling alone would not.
            float* number = settingNumber(s, i);
            *number = *number * 2.0f + 0.5f;
        }
    }
    return s;
}

const std::vector<std::string>& kDefaultTable = defaultParameterTable();

const char kNotFound[] = "File not found, using default parameters!";

// The message comes before the table, which makes twelve entries of the table's eleven.
std::vector<std::string> withNotFound(const std::vector<std::string>& table) {
    std::vector<std::string> lines = {kNotFound};
    lines.insert(lines.end(), table.begin(), table.end());
    return lines;
}

// A fresh folder in the temporary directory for each test.
class ParameterFolder {
public:
    ParameterFolder() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("qualmira-params-") + info->test_suite_name() + "-" + info->name() + "-" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        // The suite and test names of parameterized tests contain slashes, which would make nested
        // folders of one name.
        for (char& c : name) {
            if (c == '/' || c == '\\') c = '_';
        }
        path_ = fs::temp_directory_path() / name;
        fs::create_directories(path_);
    }
    ~ParameterFolder() {
        // Passing an error_code keeps remove_all from throwing; an exception that left this
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

    // Binary mode and an explicit length store the bytes as given, with CR, LF and NUL included.
    // The default name is the same each time, so a later call replaces the file, which tests that
    // read several contents in turn rely on.
    std::string write(const std::string& content, const char* name = "Qualmira.ini") const {
        fs::path file = path_ / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closed before the check, because buffered bytes may fail to be written as late as the
        // close. The check is an EXPECT since ASSERT needs a function that returns nothing.
        out.close();
        EXPECT_TRUE(out) << "could not write " << file.string();
        return file.string();
    }

private:
    fs::path path_;
};

struct ReadResult {
    QualitySettings settings;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
};

// Reads the file on top of a copy of start, which readParameterFile changes in place. It is not
// handed the host double, yet its lines are read from there, so the double is created first and
// its lines are copied out before it goes. Each call has its own double, so the logs of two reads
// do not mix.
ReadResult readPath(const std::string& path, const QualitySettings& start,
                    const FileCalls& files = systemFileCalls()) {
    HostDouble host;
    ReadResult result{start, {}, {}};
    readParameterFile(files, path.c_str(), result.settings);
    result.log = host.logLines;
    result.boxes = host.messageBoxes;
    return result;
}

class ParameterFileTest : public testing::Test {
protected:
    // Settings that the text does not touch keep the values of start, so a test can tell a setting
    // that was set to its default from one that was not set.
    ReadResult readText(const std::string& content, const QualitySettings& start = defaultQualitySettings()) {
        return readPath(folder_.write(content), start);
    }
    ParameterFolder folder_;
};

using Effect = std::function<void(QualitySettings&)>;

Effect nothing() {
    return [](QualitySettings&) {};
}
Effect maxDeviationBecomes(float v) {
    // The value is captured by copy because the returned function runs after the parameter is
    // gone.
    return [v](QualitySettings& s) { s.maxDeviation = v; };
}
Effect spikeDefinitionBecomes(float v) {
    return [v](QualitySettings& s) { s.spikeDefinition = v; };
}
Effect tsnrMapBecomes(bool v) {
    return [v](QualitySettings& s) { s.createTsnrMap = v; };
}

// ---------------------------------------------------------------------------------------------
// One line on its own. Each case is read from the defaults and from the opposite settings, so
// that a write shows either way and a line that sets nothing provably writes nothing. A second
// file adds SPIKE_DEFINITION = none after the line, which shows the number the line leaves.

struct SingleLineCase {
    const char* name;
    std::string line;
    Effect effect;
    std::optional<float> currentNumber;  // none: the line holds no number for later lines
};

// Keeps the failure output to the case's name instead of the bytes of a struct that holds strings
// and functions.
std::ostream& operator<<(std::ostream& out, const SingleLineCase& c) { return out << c.name; }

class SingleParameterLine : public ParameterFileTest, public testing::WithParamInterface<SingleLineCase> {};

TEST_P(SingleParameterLine, SetsOnlyWhatItsKeyNamesAndLeavesItsNumber) {
    const SingleLineCase& c = GetParam();
    for (const QualitySettings& start : {defaultQualitySettings(), oppositeSettings()}) {
        QualitySettings expected = start;
        c.effect(expected);
        ReadResult alone = readText(c.line + "\n", start);
        expectSameSettings(alone.settings, expected);
        // A heading, nine settings and a closing line; a twelfth entry would be the message for a
        // missing file.
        EXPECT_EQ(alone.log.size(), 11u);
        EXPECT_TRUE(alone.boxes.empty());

        // The value "none" has no digit, so SPIKE_DEFINITION takes the number that the line above
        // left. "MAX_DEVIATION2 = 5", for one, matches no key but leaves 2, so the spike
        // definition becomes 2. When the line leaves no number, the spike definition keeps what it
        // had.
        if (c.currentNumber) expected.spikeDefinition = *c.currentNumber;
        ReadResult probed = readText(c.line + "\nSPIKE_DEFINITION = none\n", start);
        expectSameSettings(probed.settings, expected);
    }
}

const float kInf = std::numeric_limits<float>::infinity();

// Spaces are dropped before key and number are read, so "2 5" is 25; a tab stays and spoils the
// key. The number starts at the line's first digit or point, even inside the key, which skips a
// minus sign. A "y" of either case anywhere in the value turns a switch on. Lines under three
// characters are ignored, counted with their spaces: "1 2" leaves 12, "12" leaves nothing.
// Rounding to infinity begins near 3.40282357e38, so 3.4028236e38 overflows and 3.4028235e38 does
// not.
INSTANTIATE_TEST_SUITE_P(
    Lines, SingleParameterLine,
    testing::Values(
        SingleLineCase{"LowerCaseKey", "max_deviation = 2.5", maxDeviationBecomes(2.5f), 2.5f},
        SingleLineCase{"ColonSeparator", "MAX_DEVIATION:2.5", maxDeviationBecomes(2.5f), 2.5f},
        SingleLineCase{"SpacesInsideKeyAndNumber", "M A X_DEVIATION = 2 5", maxDeviationBecomes(25.0f), 25.0f},
        SingleLineCase{"TabStaysInKey", "MAX_DEVIATION\t= 2.5", nothing(), 2.5f},
        SingleLineCase{"SignIsNotPartOfNumber", "MAX_DEVIATION = -3", maxDeviationBecomes(3.0f), 3.0f},
        SingleLineCase{"CommaEndsNumber", "MAX_DEVIATION = 3,5", maxDeviationBecomes(3.0f), 3.0f},
        SingleLineCase{"LeadingPoint", "MAX_DEVIATION = .5", maxDeviationBecomes(0.5f), 0.5f},
        SingleLineCase{"Exponent", "MAX_DEVIATION = 1e1", maxDeviationBecomes(10.0f), 10.0f},
        SingleLineCase{"TrailingCommentText", "MAX_DEVIATION = 5 // was 4", maxDeviationBecomes(5.0f), 5.0f},
        SingleLineCase{"SpikeDefinitionKeepsAllDigits", "SPIKE_DEFINITION = 3.14", spikeDefinitionBecomes(3.14f),
                       3.14f},
        SingleLineCase{"LongerKey", "CREATE_TSNR_MAPS = YES", nothing(), std::nullopt},
        SingleLineCase{"NoSeparator", "CREATE_TSNR_MAP YES", nothing(), std::nullopt},
        SingleLineCase{"LowerY", "CREATE_TSNR_MAP = y", tsnrMapBecomes(true), std::nullopt},
        SingleLineCase{"MixedCaseYes", "CREATE_TSNR_MAP = Yes", tsnrMapBecomes(true), std::nullopt},
        SingleLineCase{"UpperYes", "CREATE_TSNR_MAP = YES", tsnrMapBecomes(true), std::nullopt},
        SingleLineCase{"YInsideWord", "CREATE_TSNR_MAP = okay", tsnrMapBecomes(true), std::nullopt},
        SingleLineCase{"OneIsNo", "CREATE_TSNR_MAP = 1", tsnrMapBecomes(false), 1.0f},
        SingleLineCase{"ZeroIsNo", "CREATE_TSNR_MAP = 0", tsnrMapBecomes(false), 0.0f},
        SingleLineCase{"TrueIsNo", "CREATE_TSNR_MAP = TRUE", tsnrMapBecomes(false), std::nullopt},
        SingleLineCase{"OnIsNo", "CREATE_TSNR_MAP = ON", tsnrMapBecomes(false), std::nullopt},
        SingleLineCase{"NoIsNo", "CREATE_TSNR_MAP = NO", tsnrMapBecomes(false), std::nullopt},
        SingleLineCase{"EmptyValueIsNo", "CREATE_TSNR_MAP =", tsnrMapBecomes(false), std::nullopt},
        SingleLineCase{"YOfCommentCounts", "CREATE_TSNR_MAP = no // maybe later", tsnrMapBecomes(true),
                       std::nullopt},
        SingleLineCase{"CsvSpellingIsNoKey", "WRITE_TEMPORAL_OUTLIERS_TO_CSVFILE = no", nothing(), std::nullopt},
        SingleLineCase{"CommentLine", "// MAX_DEVIATION = 2", nothing(), std::nullopt},
        SingleLineCase{"SpaceBeforeSlashes", " // MAX_DEVIATION = 2", nothing(), 2.0f},
        SingleLineCase{"SemicolonBeforeKey", "; MAX_DEVIATION = 2", nothing(), 2.0f},
        SingleLineCase{"HashBeforeKey", "# MAX_DEVIATION = 2", nothing(), 2.0f},
        // Further cases of the same rules.
        SingleLineCase{"EveryKeyCvsSpelling", "write_temporal_outliers_to_cvsfile = n",
                       [](QualitySettings& s) { s.outliersToCsv = false; }, std::nullopt},
        SingleLineCase{"LongestKeyOneLonger", "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILES = n", nothing(), std::nullopt},
        SingleLineCase{"LongestKeyOneShorter", "WRITE_TEMPORAL_OUTLIERS_TO_CVSFIL = n", nothing(), std::nullopt},
        SingleLineCase{"DeleteKey", "DELETE_PRESENT_VMPS = yes", [](QualitySettings& s) { s.deletePresentMaps = true; },
                       std::nullopt},
        SingleLineCase{"AddNameKey", "ADD_VTC_NAME_TO_VMP_NAMES = no",
                       [](QualitySettings& s) { s.addVtcNameToMapNames = false; }, std::nullopt},
        SingleLineCase{"OutlierMapKey", "CREATE_OUTLIER_MAP = Y",
                       [](QualitySettings& s) { s.createOutlierMap = true; }, std::nullopt},
        SingleLineCase{"AutocorrMapKey", "CREATE_LAGGED_AUTOCORR_MAP = yes",
                       [](QualitySettings& s) { s.createAutocorrMap = true; }, std::nullopt},
        SingleLineCase{"LogtabKey", "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB: No",
                       [](QualitySettings& s) { s.outliersToLog = false; }, std::nullopt},
        SingleLineCase{"FirstSeparatorCounts", "MAX_DEVIATION = 7 = 8", maxDeviationBecomes(7.0f), 7.0f},
        SingleLineCase{"SecondSeparatorIsValue", "CREATE_TSNR_MAP := y", tsnrMapBecomes(true), std::nullopt},
        SingleLineCase{"NumberMayBeginInKey", "MAX_DEVIATION2 = 5", nothing(), 2.0f},
        SingleLineCase{"NumberBeginsAtFirstDigit", "MAX_DEVIATION = about 1.5", maxDeviationBecomes(1.5f), 1.5f},
        SingleLineCase{"SpacesInsideExponent", "MAX_DEVIATION = 1 e + 2", maxDeviationBecomes(100.0f), 100.0f},
        SingleLineCase{"NegativeExponent", "MAX_DEVIATION = 25E-1", maxDeviationBecomes(2.5f), 2.5f},
        SingleLineCase{"ExponentWithoutDigits", "MAX_DEVIATION = 6E+", maxDeviationBecomes(6.0f), 6.0f},
        SingleLineCase{"PointThenExponent", "MAX_DEVIATION = 5.e1", maxDeviationBecomes(50.0f), 50.0f},
        SingleLineCase{"SecondPointEndsNumber", "MAX_DEVIATION = 1.2.3", maxDeviationBecomes(1.2f), 1.2f},
        SingleLineCase{"LonePointIsZero", "MAX_DEVIATION = .", maxDeviationBecomes(0.0f), 0.0f},
        SingleLineCase{"PointWithoutDigitsIgnoresExponent", "MAX_DEVIATION = .E5", maxDeviationBecomes(0.0f), 0.0f},
        SingleLineCase{"NoHexadecimal", "MAX_DEVIATION = 0x1A", maxDeviationBecomes(0.0f), 0.0f},
        SingleLineCase{"InfIsNoNumber", "MAX_DEVIATION = inf", nothing(), std::nullopt},
        SingleLineCase{"NanIsNoNumber", "MAX_DEVIATION = nan", nothing(), std::nullopt},
        SingleLineCase{"OverflowIsInfinity", "MAX_DEVIATION = 1e99", maxDeviationBecomes(kInf), kInf},
        SingleLineCase{"HugeExponentIsInfinity", "MAX_DEVIATION = 1e99999999999999999999",
                       maxDeviationBecomes(kInf), kInf},
        SingleLineCase{"UnderflowIsZero", "MAX_DEVIATION = 1e-99", maxDeviationBecomes(0.0f), 0.0f},
        SingleLineCase{"LargestFloat", "MAX_DEVIATION = 3.4028235e38",
                       maxDeviationBecomes(std::numeric_limits<float>::max()), std::numeric_limits<float>::max()},
        SingleLineCase{"JustAboveLargestFloatRoundsToInfinity", "MAX_DEVIATION = 3.4028236e38",
                       maxDeviationBecomes(kInf), kInf},
        SingleLineCase{"EmptyKey", "= 2", nothing(), 2.0f},
        SingleLineCase{"HighBytesAreNotLetters", "CREATE_TSNR_MAP = \xC3\xBD", tsnrMapBecomes(false), std::nullopt},
        SingleLineCase{"HighByteInKey", "MAX_DEVIATION\xE9 = 2", nothing(), 2.0f},
        SingleLineCase{"NumberKeyWithoutAnyNumberKeepsValue", "MAX_DEVIATION = none", nothing(), std::nullopt},
        SingleLineCase{"ThreeCharactersWithoutSeparator", "a b", nothing(), std::nullopt},
        SingleLineCase{"ThreeCharactersCarryNumber", "1 2", nothing(), 12.0f},
        SingleLineCase{"TwoCharactersAreIgnored", "12", nothing(), std::nullopt},
        SingleLineCase{"OneCharacterIsIgnored", "7", nothing(), std::nullopt}),
    [](const testing::TestParamInfo<SingleLineCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Whole files.

TEST_F(ParameterFileTest, MissingFileReportsAndLogsTheDefaults) {
    // The folder is there but holds no file, as nothing was written to it.
    ReadResult r = readPath((folder_.path() / "Qualmira.ini").string(), defaultQualitySettings());
    EXPECT_EQ(r.log, withNotFound(kDefaultTable));
    EXPECT_TRUE(r.boxes.empty());
    expectSameSettings(r.settings, defaultQualitySettings());
}

TEST_F(ParameterFileTest, PathsThatOpenNoFileReadAsMissingAndChangeNothing) {
    // Some systems let a folder be opened for reading and refuse the first read. A folder with the
    // file's own name must count as missing all the same.
    fs::create_directories(folder_.path() / "Qualmira.ini");
    const std::string paths[] = {
        "",                                                           // the run's path when the folder was too long
        folder_.path().string(),                                      // a folder
        (folder_.path() / "Qualmira.ini").string(),                   // a folder with the file's name
        (folder_.path() / "missing" / "Qualmira.ini").string(),       // a missing folder
    };
    for (const std::string& path : paths) {
        // Starting from the opposite settings shows that the values passed in are left alone and
        // not replaced by the defaults.
        ReadResult r = readPath(path, oppositeSettings());
        ASSERT_FALSE(r.log.empty()) << path;
        EXPECT_EQ(r.log.front(), kNotFound) << path;
        // The message and the eleven lines of the table.
        EXPECT_EQ(r.log.size(), 12u) << path;
        expectSameSettings(r.settings, oppositeSettings());
    }
}

TEST_F(ParameterFileTest, EmptyOrCommentOnlyFileLogsTheDefaultTableWithoutMessage) {
    // The contents cover a file of no bytes, comments that end in LF, CR LF or nothing, and empty
    // lines. A commented key that was read after all would show: "// MAX_DEVIATION = 2" would put
    // 2.0 into the table.
    const std::string files[] = {"", "//\n", "// MAX_DEVIATION = 2\n//CREATE_TSNR_MAP = no\r\n// y\n",
                                 "\n\n\r\n", "//x"};
    for (const std::string& content : files) {
        ReadResult r = readText(content);
        EXPECT_EQ(r.log, kDefaultTable) << content;
        expectSameSettings(r.settings, defaultQualitySettings());
    }
}

TEST_F(ParameterFileTest, TableShowsTheSettingsOfAChangedFile) {
    ReadResult r = readText(
        "MAX_DEVIATION = 2.5\n"
        "SPIKE_DEFINITION = 3.14\n"
        "DELETE_PRESENT_VMPS = no\n"
        "ADD_VTC_NAME_TO_VMP_NAMES = no\n"
        "CREATE_TSNR_MAP = no\n"
        "CREATE_OUTLIER_MAP = no\n"
        "CREATE_LAGGED_AUTOCORR_MAP = yes\n"
        "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes\n"
        "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = no\n");
    // The table keeps its own order, whatever the order of the lines in the file: the deviation
    // comes first there and sixth here.
    const std::vector<std::string> expected = {
        "===== The following parameters are used =====",
        "| Delete Present VMPS: No                   |",
        "| Add VTC Name to VMP Names: No             |",
        "| Create TSNR Map: No                       |",
        "| Create Lagged Autocorrelation Map: Yes    |",
        "| Create Outlier Map: No                    |",
        "| Maximum Deviation: 2.5                    |",
        "| Spike Definition: 3.1                     |",
        "| Write temporal outliers to Logtab: Yes    |",
        "| Write temporal outliers to CSV file: No   |",
        "=============================================",
    };
    EXPECT_EQ(r.log, expected);
    // "No" gets one more space than "Yes", so the closing bars stay in line.
    for (const std::string& line : r.log) EXPECT_EQ(line.size(), 45u) << line;
    // The table rounds to 3.1, but the setting keeps 3.14.
    EXPECT_EQ(bitsOf(r.settings.spikeDefinition), bitsOf(3.14f));
}

// The padding after a number is made for three characters. "25.0" has four, so its line grows to
// 46, while "inf", which 1e40 overflows to, has three and keeps its line at 45.
TEST_F(ParameterFileTest, TableWidensForLongAndNonFiniteNumbers) {
    ReadResult r = readText("MAX_DEVIATION = 25\nSPIKE_DEFINITION = 1e40\n");
    ASSERT_EQ(r.log.size(), 11u);
    EXPECT_EQ(r.log[6], "| Maximum Deviation: 25.0                    |");
    EXPECT_EQ(r.log[7], "| Spike Definition: inf                     |");
}

TEST_F(ParameterFileTest, CrLfAndLfLineEndsReadTheSame) {
    const std::string lines[] = {"MAX_DEVIATION = 2.5", "// comment", "CREATE_TSNR_MAP = no",
                                 "CREATE_LAGGED_AUTOCORR_MAP = yes", "ab", "SPIKE_DEFINITION = x"};
    std::string lf, crlf;
    for (const std::string& line : lines) {
        lf += line + "\n";
        crlf += line + "\r\n";
    }
    QualitySettings expected = defaultQualitySettings();
    expected.maxDeviation = 2.5f;
    // "SPIKE_DEFINITION = x" has no number of its own and takes 2.5 from the first line; the
    // comment, the switches and "ab" in between hold no digit that could replace it.
    expected.spikeDefinition = 2.5f;
    expected.createTsnrMap = false;
    expected.createAutocorrMap = true;
    ReadResult a = readText(lf);
    ReadResult b = readText(crlf);
    expectSameSettings(a.settings, expected);
    expectSameSettings(b.settings, expected);
    EXPECT_EQ(a.log, b.log);
}

TEST_F(ParameterFileTest, CrBeforeLfDoesNotCountTowardsTheLineLength) {
    // "12" plus CR LF is a short line; with a CR that ends no line it has three characters.
    QualitySettings kept = defaultQualitySettings();
    // In the first text 12 is dropped with its short line, so the spike definition stays at its
    // default. In the second, the CR next to the LF is removed and the other one stays, which
    // makes the line long enough to leave its number.
    expectSameSettings(readText("12\r\nSPIKE_DEFINITION = none\r\n").settings, kept);
    QualitySettings carried = defaultQualitySettings();
    carried.spikeDefinition = 12.0f;
    expectSameSettings(readText("12\r\r\nSPIKE_DEFINITION = none\r\n").settings, carried);
}

TEST_F(ParameterFileTest, LastLineWithoutLineEndIsRead) {
    QualitySettings expected = defaultQualitySettings();
    expected.maxDeviation = 2.0f;
    expected.createAutocorrMap = true;
    expectSameSettings(readText("CREATE_LAGGED_AUTOCORR_MAP = y\nMAX_DEVIATION = 2").settings, expected);
    expectSameSettings(readText("MAX_DEVIATION = 2\r\nCREATE_LAGGED_AUTOCORR_MAP = y").settings, expected);
    // A CR at the very end belongs to the line; it ends the number like any other character.
    expectSameSettings(readText("CREATE_LAGGED_AUTOCORR_MAP = y\r\nMAX_DEVIATION = 2\r").settings, expected);
}

// The three bytes of the mark become part of the first key, so it matches nothing, yet the line is
// still searched for a number. "?" has no digit, so the 2 turns up in the spike definition while
// the maximum deviation stays at its default.
TEST_F(ParameterFileTest, ByteOrderMarkHidesTheFirstKeyOnly) {
    QualitySettings expected = defaultQualitySettings();
    expected.createAutocorrMap = true;
    expected.spikeDefinition = 2.0f;  // the number of the first line carries over
    ReadResult r = readText("\xEF\xBB\xBFMAX_DEVIATION = 2\nCREATE_LAGGED_AUTOCORR_MAP = yes\nSPIKE_DEFINITION=?\n");
    expectSameSettings(r.settings, expected);
    EXPECT_EQ(r.log.size(), 11u);
}

// Keys match whatever their case, so "max_deviation = 7" overrides the 2 and is itself overridden
// by 1.5.
TEST_F(ParameterFileTest, LastOfSeveralLinesWithTheSameKeyDecides) {
    QualitySettings expected = defaultQualitySettings();
    expected.maxDeviation = 1.5f;
    expected.createTsnrMap = true;
    ReadResult r = readText(
        "MAX_DEVIATION = 2\nCREATE_TSNR_MAP = no\nmax_deviation = 7\nCREATE_TSNR_MAP = yes\n"
        "MAX_DEVIATION = 1.5\n");
    expectSameSettings(r.settings, expected);
}

TEST_F(ParameterFileTest, NumberCarriesOverToLaterNumberKeysWithoutDigits) {
    QualitySettings expected = defaultQualitySettings();
    expected.maxDeviation = 5.0f;
    expected.spikeDefinition = 5.0f;
    expectSameSettings(readText("MAX_DEVIATION = 5\nSPIKE_DEFINITION = none\n").settings, expected);

    // Any setting line with a digit sets it, whatever its key; comments and short lines do not.
    expected.maxDeviation = 4.0f;
    // The 9 behind the slashes and the 8 on its own line come later than the 7 and would win if
    // they counted.
    expected.spikeDefinition = 7.0f;
    expectSameSettings(readText("note 7\n// 9\n8\nSPIKE_DEFINITION = none\n").settings, expected);

    // A yes/no key's digits set it too.
    expected.spikeDefinition = 0.0f;
    // The map is off because "0" holds no "y"; the same digit then becomes the spike definition.
    expected.createTsnrMap = false;
    expectSameSettings(readText("CREATE_TSNR_MAP = 0\nSPIKE_DEFINITION = none\n").settings, expected);
}

// The second read starts from 8.5 and 6.5 and shows that the numbers are left alone, not put back
// to their defaults. An empty value and a word without digits act alike.
TEST_F(ParameterFileTest, NumberKeyBeforeAnyNumberKeepsItsSetting) {
    expectSameSettings(readText("SPIKE_DEFINITION = none\nMAX_DEVIATION =\n").settings, defaultQualitySettings());
    expectSameSettings(readText("SPIKE_DEFINITION = none\nMAX_DEVIATION =\n", oppositeSettings()).settings,
                       oppositeSettings());
}

// ---------------------------------------------------------------------------------------------
// Bytes a text editor would not write.

struct RawFileCase {
    const char* name;
    std::string content;
    Effect effect;
};

std::ostream& operator<<(std::ostream& out, const RawFileCase& c) { return out << c.name; }

class RawParameterFile : public ParameterFileTest, public testing::WithParamInterface<RawFileCase> {};

TEST_P(RawParameterFile, ReadsLikeTheLineRulesSay) {
    const RawFileCase& c = GetParam();
    // The defaults are the one start here, and each case's effect moves away from them, so a line
    // that went unread would show.
    QualitySettings expected = defaultQualitySettings();
    c.effect(expected);
    ReadResult r = readText(c.content);
    expectSameSettings(r.settings, expected);
    EXPECT_EQ(r.log.size(), 11u);
}

// This is 10485760. The exponent in LongFractionWithExponent is one more than this and is written
// out by hand, so the two have to change together.
const std::size_t kTenMegabytes = 10u << 20;

template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // N counts the NUL that ends the literal. Passing the length keeps the NULs inside the text,
    // where a string made from a plain pointer would stop at the first one.
    return std::string(text, N - 1);
}

std::string repeated(char c, std::size_t count = kTenMegabytes) { return std::string(count, c); }

// 1 + 2^-24 + 2^-53 exactly: halfway between two doubles, themselves either side of the
// halfway point between 1 and the next float. Rounded as the text reads, a later non-zero
// digit lifts it to 1 + 2^-23; a reader that lost that digit would round it down to 1.
const std::string kDoubleHalfway = "1.00000005960464488641292746251565404236316680908203125";

// A NUL is a character like others: it spoils a key, ends a number and is passed over in the
// search for "y". A CR without LF ends no line, so in YAfterLoneCrCounts the "y" written for
// CREATE_OUTLIER_MAP belongs to the first key's value and turns that on. In
// LongFractionWithExponent, 10485760 zeros before "25" make 0.25 times ten to the power -10485760,
// which the exponent 10485761 brings back to 2.5.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RawParameterFile,
    testing::Values(
        RawFileCase{"NulInsideKey", bytes("MAX\0_DEVIATION = 2\nSPIKE_DEFINITION = -\n"),
                    spikeDefinitionBecomes(2.0f)},
        RawFileCase{"NulEndsNumber", bytes("MAX_DEVIATION = 7\0" "8\n"), maxDeviationBecomes(7.0f)},
        RawFileCase{"NulBeforeY", bytes("CREATE_LAGGED_AUTOCORR_MAP = \0y\n"),
                    [](QualitySettings& s) { s.createAutocorrMap = true; }},
        RawFileCase{"NulLinesThenSetting", bytes("\0\0\0\n\0\nMAX_DEVIATION = 2\n"),
                    maxDeviationBecomes(2.0f)},
        RawFileCase{"LoneCrJoinsLines", "MAX_DEVIATION = 2\rSPIKE_DEFINITION = 5\n", maxDeviationBecomes(2.0f)},
        RawFileCase{"YAfterLoneCrCounts", "CREATE_LAGGED_AUTOCORR_MAP = n\rCREATE_OUTLIER_MAP = y\n",
                    [](QualitySettings& s) { s.createAutocorrMap = true; }},
        RawFileCase{"CrOnlyFileIsOneLine", "CREATE_TSNR_MAP = n\r\r\rMAX_DEVIATION = 2\r", tsnrMapBecomes(false)},
        RawFileCase{"LongSpacesInsideKey", "MAX_DEVIATION" + repeated(' ') + "= 2\nSPIKE_DEFINITION = 1\n",
                    [](QualitySettings& s) {
                        s.maxDeviation = 2.0f;
                        s.spikeDefinition = 1.0f;
                    }},
        RawFileCase{"LongKeyMatchesNothing", repeated('X') + "MAX_DEVIATION = 2\nSPIKE_DEFINITION = none\n",
                    spikeDefinitionBecomes(2.0f)},
        RawFileCase{"LongValueWithLateY", "CREATE_LAGGED_AUTOCORR_MAP = " + repeated('n') + "y\n",
                    [](QualitySettings& s) { s.createAutocorrMap = true; }},
        RawFileCase{"LongValueWithoutY", "CREATE_TSNR_MAP = " + repeated('n') + "\n", tsnrMapBecomes(false)},
        RawFileCase{"LongIntegerOverflows", "MAX_DEVIATION = 1" + repeated('0') + "\n", maxDeviationBecomes(kInf)},
        RawFileCase{"LongFractionUnderflows", "MAX_DEVIATION = 0." + repeated('0') + "1\n",
                    maxDeviationBecomes(0.0f)},
        RawFileCase{"LongFractionWithExponent", "MAX_DEVIATION = 0." + repeated('0') + "25E10485761\n",
                    maxDeviationBecomes(2.5f)},
        RawFileCase{"LongZerosThenDigitRoundUp", "MAX_DEVIATION = " + kDoubleHalfway + repeated('0') + "1\n",
                    maxDeviationBecomes(1.0f + std::ldexp(1.0f, -23))},
        RawFileCase{"ExactHalfwayRoundsToEven", "MAX_DEVIATION = " + kDoubleHalfway + repeated('0') + "\n",
                    maxDeviationBecomes(1.0f)},
        RawFileCase{"LongSpacesInsideNumber", "MAX_DEVIATION = 1" + repeated(' ') + "5\n",
                    maxDeviationBecomes(15.0f)},
        RawFileCase{"LongLineWithoutLineEnd", "SPIKE_DEFINITION = 2\nCREATE_LAGGED_AUTOCORR_MAP =" + repeated('\t') + "y",
                    [](QualitySettings& s) {
                        s.spikeDefinition = 2.0f;
                        s.createAutocorrMap = true;
                    }}),
    [](const testing::TestParamInfo<RawFileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What the system does while the file is read: the reading takes it in its stride, or ends it
// like the end of the file.

const char kEveryKeyChanged[] =
    "MAX_DEVIATION = 2.5\r\nSPIKE_DEFINITION = 3.14\nDELETE_PRESENT_VMPS = no\n"
    "ADD_VTC_NAME_TO_VMP_NAMES = no\nCREATE_TSNR_MAP = no\nCREATE_OUTLIER_MAP = no\n"
    "CREATE_LAGGED_AUTOCORR_MAP = yes\nWRITE_TEMPORAL_OUTLIERS_TO_LOGTAB = yes\n"
    "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = no";

TEST_F(ParameterFileTest, ShortAndInterruptedReadsGiveTheSameSettingsAndTable) {
    std::string path = folder_.write(kEveryKeyChanged);
    ReadResult whole = readPath(path, defaultQualitySettings());
    // The file changes every setting.
    QualitySettings changed = oppositeSettings();
    // The opposite switches already match the file, but the opposite numbers are 8.5 and 6.5, so
    // the file's own are put in. Checking the whole read first keeps the comparisons below from
    // passing on a file that was not taken in.
    changed.maxDeviation = 2.5f;
    changed.spikeDefinition = 3.14f;
    expectSameSettings(whole.settings, changed);
    for (std::size_t piece : {1, 2, 3, 7, 4096}) {
        for (bool interrupt : {false, true}) {
            // A new object for each round, so that reads, closes and interruptions count from
            // zero.
            FileFaults faults;
            // The number of reads expected below is the file's length divided by the piece and
            // rounded up, plus one. With 4096 the whole text comes in one read, and the second
            // finds the end.
            faults.readPiece = piece;
            faults.interruptFirst = interrupt;
            ReadResult r = readPath(path, defaultQualitySettings(), faults.calls());
            expectSameSettings(r.settings, whole.settings);
            EXPECT_EQ(r.log, whole.log) << piece;
            // Every piece, then the read that finds the end.
            EXPECT_EQ(faults.reads, int((sizeof kEveryKeyChanged - 1 + piece - 1) / piece) + 1) << piece;
            // The read count is the same with an interruption as without, so the interrupted
            // attempt is made again and counted apart.
            EXPECT_EQ(faults.interruptions > 0, interrupt) << piece;
            EXPECT_EQ(faults.closes, 1);
            EXPECT_EQ(faults.openFiles, 0);
        }
    }
}

TEST_F(ParameterFileTest, FailedReadEndsTheReadingAndKeepsWhatWasRead) {
    std::string path = folder_.write("MAX_DEVIATION = 2.5\nSPIKE_DEFINITION = 1.5\nCREATE_TSNR_MAP = no\n");
    // failReadAt counts from 1. Each read brings 17 bytes, exactly the length of "MAX_DEVIATION =
    // 2", so a failure at the second read ends the text in the middle of the number. A failure at
    // the third leaves that number whole but ends the text inside the next key, so its 1.5 is not
    // reached.
    const struct {
        int failReadAt;
        float maxDeviation;
        float spikeDefinition;
    } cases[] = {
        {1, 4.0f, 3.0f},   // nothing read: the defaults
        {2, 2.0f, 3.0f},   // "MAX_DEVIATION = 2" so far: it counts as the last line
        {3, 2.5f, 3.0f},   // then ".5", a line end and "SPIKE_DEFINITIO", which sets nothing
    };
    for (const auto& c : cases) {
        FileFaults faults;
        faults.readPiece = 17;  // the first line ends in the second piece
        faults.failReadAt = c.failReadAt;
        ReadResult r = readPath(path, defaultQualitySettings(), faults.calls());
        QualitySettings expected = defaultQualitySettings();
        expected.maxDeviation = c.maxDeviation;
        expected.spikeDefinition = c.spikeDefinition;
        expectSameSettings(r.settings, expected);
        // No message: the file was there; the table shows what was read.
        ASSERT_EQ(r.log.size(), 11u) << c.failReadAt;
        EXPECT_EQ(r.log.front(), kDefaultTable.front());
        // The failed read is counted and is the last one: the reading does not try again.
        EXPECT_EQ(faults.reads, c.failReadAt);
        EXPECT_EQ(faults.closes, 1) << c.failReadAt;
    }
}

TEST_F(ParameterFileTest, RefusedOpenReadsAsMissingAndFailedCloseChangesNothing) {
    std::string path = folder_.write(kEveryKeyChanged);
    ReadResult whole = readPath(path, defaultQualitySettings());
    {
        FileFaults faults;
        faults.failOpen = true;
        faults.interruptFirst = true;  // the interruption is made again, then the refusal counts
        // Starts from the opposite settings, so the table has to show 8.5 and 6.5: a refused open
        // leaves the settings alone and logs them as they are.
        ReadResult r = readPath(path, oppositeSettings(), faults.calls());
        EXPECT_EQ(r.log, withNotFound({"===== The following parameters are used =====",
                                       "| Delete Present VMPS: No                   |",
                                       "| Add VTC Name to VMP Names: No             |",
                                       "| Create TSNR Map: No                       |",
                                       "| Create Lagged Autocorrelation Map: Yes    |",
                                       "| Create Outlier Map: No                    |",
                                       "| Maximum Deviation: 8.5                    |",
                                       "| Spike Definition: 6.5                     |",
                                       "| Write temporal outliers to Logtab: Yes    |",
                                       "| Write temporal outliers to CSV file: No   |",
                                       "============================================="}));
        expectSameSettings(r.settings, oppositeSettings());
        // One open is counted although an interruption came first. It gave no file, so there is
        // nothing to close.
        EXPECT_EQ(faults.opens, 1);
        EXPECT_EQ(faults.closes, 0);
    }
    {
        FileFaults faults;
        // Everything has been read by the time the close fails, so no setting is lost, and the log
        // says nothing of it.
        faults.failClose = true;
        ReadResult r = readPath(path, defaultQualitySettings(), faults.calls());
        EXPECT_EQ(r.log, whole.log);
        expectSameSettings(r.settings, whole.settings);
        EXPECT_EQ(faults.closes, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// The locale of the host process must change nothing.


TEST_F(ParameterFileTest, CommaLocaleGivesTheSameSettingsAndLines) {
    const std::string content =
        "MAX_DEVIATION = 2.5\nSPIKE_DEFINITION = 3.14e0\nCREATE_TSNR_MAP = no\nmax_deviation = 2.75\n";
    // Read before the locale changes, to have the settings and the table to compare with.
    ReadResult inC = readText(content);
    if (!useCommaLocale()) GTEST_SKIP() << "no locale with a decimal comma";
    ReadResult inComma = readText(content);
    // Comes before the checks, so that they run in the "C" locale again.
    std::setlocale(LC_ALL, "C");
    expectSameSettings(inComma.settings, inC.settings);
    EXPECT_EQ(inComma.log, inC.log);
    // A reader that took its decimal sign from the locale would stop at the point and give 2. The
    // value 2.75 is exact in binary, so the table's single digit is a true halfway case and goes
    // to the even 8.
    EXPECT_EQ(bitsOf(inComma.settings.maxDeviation), bitsOf(2.75f));
    ASSERT_EQ(inComma.log.size(), 11u);
    EXPECT_EQ(inComma.log[6], "| Maximum Deviation: 2.8                    |");
    EXPECT_EQ(inComma.log[7], "| Spike Definition: 3.1                     |");
}

// ---------------------------------------------------------------------------------------------
// The sample file that ships beside the plug-in.

fs::path sampleParameterFile() {
    // Without the variable the root is found from this file's own path, three steps up from
    // tests/unit/parameter_file_test.cpp. That path is the one the compiler was given, so if it is
    // relative the result depends on the working folder.
    const char* source = std::getenv("QUALMIRA_SOURCE_DIR");
    fs::path folder = source != nullptr ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path();
    return folder / "Qualmira.ini";
}

TEST(SampleParameterFile, SetsEveryKeyToItsDefault) {
    // From the opposite of every default, only a file that sets every key ends at the defaults.
    ReadResult r = readPath(sampleParameterFile().string(), oppositeSettings());
    expectSameSettings(r.settings, defaultQualitySettings());
    EXPECT_EQ(r.log, kDefaultTable);
}

// Each setting in the order of the table: its meaning as the comment lines just above it, then
// "KEY = default"; the file's opening comment comes first.
TEST(SampleParameterFile, ExplainsEverySettingInTheOrderOfTheTable) {
    std::ifstream in(sampleParameterFile(), std::ios::binary);
    ASSERT_TRUE(in) << sampleParameterFile().string();
    std::vector<std::string> settingLines;
    std::vector<std::string> comments;  // the comment lines above each setting line, joined
    std::string comment;
    std::string line;
    // Sorts the lines into three kinds: "// " with text adds to the comment being gathered, a bare
    // "//" throws it away, and anything else is taken as a setting line that uses it up. A blank
    // line therefore counts as a setting and fails the count check below.
    while (std::getline(in, line)) {
        // Binary mode keeps a CR and getline removes just the LF, so a file with CR LF line ends
        // stops here.
        ASSERT_TRUE(line.empty() || line.back() != '\r') << "the sample file has LF line ends";
        // Searching from position 0 makes rfind a test of the line's start. The marker's three
        // characters are cut off and the lines joined with one space, the form in which they are
        // compared with the setting's meaning.
        if (line.rfind("// ", 0) == 0) {
            comment += (comment.empty() ? "" : " ") + line.substr(3);
        } else if (line == "//") {
            comment.clear();  // the end of the opening paragraph
        } else {
            settingLines.push_back(line);
            comments.push_back(comment);
            // Without this, a setting that has no comment of its own would inherit the one before
            // it instead of failing with an empty text.
            comment.clear();
        }
    }
    // Ends the test on a mismatch, because the loop indexes both lists up to settingCount().
    ASSERT_EQ(settingLines.size(), settingCount());
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const SettingInfo& setting = settingAt(i);
        // The text has to match exactly, with one space on each side of the sign, although the
        // reader itself accepts looser forms.
        EXPECT_EQ(settingLines[i], std::string(setting.key) + " = " + setting.defaultText);
        EXPECT_EQ(comments[i], setting.meaning) << setting.key;
    }
}

}  // namespace
