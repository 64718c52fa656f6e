// Tests of the settings in force: the plug-in's own reader applied to the settings file's bytes.
#include "command/inputs/settings_in_force.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the value from the rows as text, so the tests check what a user would be shown. A key that
// is not listed gives "(missing)", which no case expects.
std::string valueOf(const QualitySettings& s, const std::string& key) {
    for (const auto& row : settingsRows(s))
        if (row.first == key) return row.second;
    return "(missing)";
}

TEST(SettingsInForce, TheFilesLinesOverrideTheDefaultsAsThePluginReadsThem) {
    const struct {
        // When false, the bytes must not matter: the first case passes a line with 2.5 and still
        // expects the default 4.
        bool haveFile;
        std::string bytes;
        const char* key;
        const char* expected;
    } cases[] = {
        {false, "MAX_DEVIATION = 2.5\n", "MAX_DEVIATION", "4"},  // no file: the defaults
        {true, "", "MAX_DEVIATION", "4"},
        {true, "MAX_DEVIATION = 2.5\n", "MAX_DEVIATION", "2.5"},
        {true, "max_deviation: -3\r\n", "MAX_DEVIATION", "3"},  // a minus sign is ignored
        {true, "MAX_DEVIATION = 5\nMAX_DEVIATION = 6", "MAX_DEVIATION", "6"},  // the last line decides
        {true, "SPIKE_DEFINITION = 1e1\n", "SPIKE_DEFINITION", "10"},
        {true, "CREATE_LAGGED_AUTOCORR_MAP = yes\n", "CREATE_LAGGED_AUTOCORR_MAP", "Yes"},
        {true, "CREATE_TSNR_MAP = No\n", "CREATE_TSNR_MAP", "No"},
        {true, "// CREATE_TSNR_MAP = No\n", "CREATE_TSNR_MAP", "Yes"},
        {true, "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE = off\n", "WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", "No"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueOf(settingsInForce(c.haveFile, c.bytes), c.key), c.expected) << c.bytes;
}

TEST(SettingsInForce, EveryKeyIsListedOnce) {
    const auto rows = settingsRows(defaultQualitySettings());
    // Fatal, because front() of an empty list is undefined.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows.front(), (std::pair<std::string, std::string>{"MAX_DEVIATION", "4"}));
    EXPECT_EQ(valueOf(defaultQualitySettings(), "DELETE_PRESENT_VMPS"), "Yes");
    EXPECT_EQ(valueOf(defaultQualitySettings(), "WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB"), "No");
}

TEST(SettingsInForce, ThePluginReadTheFileOnlyWhenItsLogNamesItsPathAndFindsIt) {
    const std::string path = "/o/run/plugins/Qualmira.ini";
    // The log line must match in full: the last case drops its final character and no longer
    // counts as naming the path.
    const std::string looking = "Looking for parameters in " + path;
    // A path too long for the plug-in's 256-byte line is named cut.
    const std::string longPath = "/o/" + std::string(240, 'd') + "/plugins/Qualmira.ini";
    // The opening words take 26 characters and the path 264, together 290. A 256-byte line holds
    // 255 and its terminator, so the log can name only that much, and this cut form must still be
    // recognised.
    const std::string longLooking = ("Looking for parameters in " + longPath).substr(0, 255);
    // A line that names the path is not enough: followed by "File not found" it means the defaults
    // were used. An empty log, or one that names another folder, also counts as not read.
    const struct {
        std::vector<std::string> log;
        std::string path;
        bool read;
    } cases[] = {
        {{looking, "===== The following parameters are used ====="}, path, true},
        {{looking, "File not found, using default parameters!"}, path, false},
        {{"Looking for parameters in /elsewhere/Qualmira.ini"}, path, false},
        {{"The plug-in folder path is too long"}, path, false},
        {{}, path, false},
        {{longLooking}, longPath, true},
        {{looking.substr(0, looking.size() - 1)}, path, false},
    };
    for (const auto& c : cases) EXPECT_EQ(pluginReadSettingsFile(c.log, c.path), c.read) << c.path;
}

}  // namespace
