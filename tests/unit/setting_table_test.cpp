// The settings table: the documented keys, kinds, defaults and labels, and keys the reader can match.
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds the settings table to a hand-written copy of the documented settings. The first test walks
// both by index and checks each entry's texts, its kind, its default and the member of
// QualitySettings that the accessors point to. The others check that keys use only characters the
// reader can match, that lookup takes whole keys only, and that the log shows its rows in an order
// of its own. Lookup answers settingCount() when nothing matches.
struct DocumentedSetting {
    const char* key;
    SettingKind kind;
    const char* defaultText;
    const char* logLabel;
    bool QualitySettings::*flag;  // null for a number
    // Null for a switch. Each row sets exactly one of the two member pointers, and the first test
    // picks its branch by testing flag.
    float QualitySettings::*number;
};

// Rows are compared by index, so their order is part of what is tested. A new setting needs a row
// here at the same position.
const DocumentedSetting kDocumented[] = {
    {"MAX_DEVIATION", SettingKind::kNumber, "4.0", "Maximum Deviation", nullptr, &QualitySettings::maxDeviation},
    {"SPIKE_DEFINITION", SettingKind::kNumber, "3.0", "Spike Definition", nullptr, &QualitySettings::spikeDefinition},
    {"DELETE_PRESENT_VMPS", SettingKind::kSwitch, "Yes", "Delete Present VMPS", &QualitySettings::deletePresentMaps,
     nullptr},
    {"ADD_VTC_NAME_TO_VMP_NAMES", SettingKind::kSwitch, "Yes", "Add VTC Name to VMP Names",
     &QualitySettings::addVtcNameToMapNames, nullptr},
    {"CREATE_TSNR_MAP", SettingKind::kSwitch, "Yes", "Create TSNR Map", &QualitySettings::createTsnrMap, nullptr},
    {"CREATE_OUTLIER_MAP", SettingKind::kSwitch, "Yes", "Create Outlier Map", &QualitySettings::createOutlierMap,
     nullptr},
    {"CREATE_LAGGED_AUTOCORR_MAP", SettingKind::kSwitch, "No", "Create Lagged Autocorrelation Map",
     &QualitySettings::createAutocorrMap, nullptr},
    {"WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB", SettingKind::kSwitch, "No", "Write temporal outliers to Logtab",
     &QualitySettings::outliersToLog, nullptr},
    {"WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", SettingKind::kSwitch, "Yes", "Write temporal outliers to CSV file",
     &QualitySettings::outliersToCsv, nullptr},
};

TEST(SettingTable, HoldsTheDocumentedSettingsInTheOrderOfTheSampleFile) {
    // Must stop the test on a mismatch, because the loop runs to settingCount() and would read
    // past kDocumented if the table were longer.
    ASSERT_EQ(settingCount(), sizeof kDocumented / sizeof kDocumented[0]);
    QualitySettings s = defaultQualitySettings();
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const DocumentedSetting& d = kDocumented[i];
        const SettingInfo& info = settingAt(i);
        EXPECT_STREQ(info.key, d.key);
        EXPECT_EQ(info.kind, d.kind) << d.key;
        EXPECT_STREQ(info.defaultText, d.defaultText) << d.key;
        EXPECT_STREQ(info.logLabel, d.logLabel) << d.key;
        EXPECT_NE(std::string(info.meaning), "") << d.key;
        // The table's value is the documented field, and the default is what the text says.
        if (d.flag != nullptr) {
            // Addresses are compared, not values: five of the seven switches default to Yes, so a
            // switch tied to the wrong member could still show the right value.
            EXPECT_EQ(settingSwitch(s, i), &(s.*d.flag)) << d.key;
            EXPECT_EQ(settingNumber(s, i), nullptr) << d.key;
            EXPECT_EQ(s.*d.flag, std::string(d.defaultText) == "Yes") << d.key;
        } else {
            EXPECT_EQ(settingNumber(s, i), &(s.*d.number)) << d.key;
            EXPECT_EQ(settingSwitch(s, i), nullptr) << d.key;
            // Exact equality works because 4.0 and 3.0 have exact float forms.
            EXPECT_EQ(s.*d.number, std::stof(d.defaultText)) << d.key;
        }
        EXPECT_EQ(findSettingKey(d.key, std::string(d.key).size()), i) << d.key;
    }
}

// A number is read from the line's first digit or point, so a key holding one would cut its own
// value; the space vanishes and the letters are upper-cased before a key is compared.
TEST(SettingTable, KeysHoldOnlyCapitalsAndUnderscoresAndFitTheReader) {
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const std::string key = settingAt(i).key;
        EXPECT_LE(key.size(), kLongestSettingKey) << key;
        for (char c : key) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << key;
    }
    // With the limit above, this makes the bound tight: 34 characters, the length of this key.
    EXPECT_EQ(kLongestSettingKey, std::string("WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE").size());
}

TEST(SettingTable, KeysMatchOnlyWhole) {
    // One letter too many, one too few, no letters, two letters swapped (CSV for the table's CVS)
    // and the wrong case.
    const std::string keys[] = {"CREATE_TSNR_MAPS", "CREATE_TSNR_MA", "", "WRITE_TEMPORAL_OUTLIERS_TO_CSVFILE",
                                "create_tsnr_map"};
    for (const std::string& key : keys) EXPECT_EQ(findSettingKey(key.data(), key.size()), settingCount()) << key;
}

TEST(SettingTable, LogRowsShowTheMapSwitchesThenTheThresholdsThenTheReports) {
    const char* labels[] = {"Delete Present VMPS",
                            "Add VTC Name to VMP Names",
                            "Create TSNR Map",
                            "Create Lagged Autocorrelation Map",
                            "Create Outlier Map",
                            "Maximum Deviation",
                            "Spike Definition",
                            "Write temporal outliers to Logtab",
                            "Write temporal outliers to CSV file"};
    ASSERT_EQ(settingCount(), sizeof labels / sizeof labels[0]);
    for (std::size_t row = 0; row < settingCount(); ++row) {
        // Checked first because the row's result is used as a table index on the next line.
        ASSERT_LT(settingInLogRow(row), settingCount());
        EXPECT_STREQ(settingAt(settingInLogRow(row)).logLabel, labels[row]) << row;
    }
}

}  // namespace
