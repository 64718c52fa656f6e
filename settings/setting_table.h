// The run settings as a table: key, kind, default, log label and meaning of each, by position.
#pragma once

#include <cstddef>

#include "settings/quality_settings.h"

enum class SettingKind {
    kNumber,  // a threshold, single precision
    kSwitch,  // yes when its value holds a Y
};

struct SettingInfo {
    const char* key;          // as written in the parameter file, e.g. "MAX_DEVIATION"
    SettingKind kind;
    const char* defaultText;  // as written in the sample file: "4.0", "Yes", "No"
    const char* logLabel;     // the name in the logged parameter table, e.g. "Maximum Deviation"
    const char* meaning;      // one line, as the sample file explains the setting
};

namespace setting_table_detail {
constexpr std::size_t longestKey() {
    constexpr std::size_t lengths[] = {
#define QUALMIRA_KEY_LENGTH(key, ...) sizeof key - 1,
        QUALMIRA_SETTINGS(QUALMIRA_KEY_LENGTH, QUALMIRA_KEY_LENGTH)
#undef QUALMIRA_KEY_LENGTH
    };
    std::size_t longest = 0;
    for (std::size_t length : lengths) longest = length > longest ? length : longest;
    return longest;
}
}  // namespace setting_table_detail

// The longest key: a longer one in the file can match none.
constexpr std::size_t kLongestSettingKey = setting_table_detail::longestKey();

// The settings in the order of the sample file.
std::size_t settingCount();
// i < settingCount().
const SettingInfo& settingAt(std::size_t i);

// The setting's value in `settings`: the number for a number setting, the switch for a switch;
// null for the other kind.
float* settingNumber(QualitySettings& settings, std::size_t i);
bool* settingSwitch(QualitySettings& settings, std::size_t i);
const float* settingNumber(const QualitySettings& settings, std::size_t i);
const bool* settingSwitch(const QualitySettings& settings, std::size_t i);

// The setting shown in row `row` (< settingCount()) of the logged parameter table.
std::size_t settingInLogRow(std::size_t row);

// The key of `length` bytes that matches no setting gives settingCount().
std::size_t findSettingKey(const char* key, std::size_t length);
