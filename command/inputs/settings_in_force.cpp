// The plug-in's settings for a run, read by the plug-in's own reader.
#include "command/inputs/settings_in_force.h"

#include <charconv>

#include "settings/parameter_text.h"
#include "settings/setting_table.h"
#include "common/decimal_text.h"

namespace {

std::string yesNo(bool on) { return on ? "Yes" : "No"; }


}  // namespace

QualitySettings settingsInForce(bool haveFile, const std::string& bytes) {
    QualitySettings s = defaultQualitySettings();
    if (!haveFile) return s;
    ParameterReader reader;
    startParameterReader(reader, s);
    feedParameterText(reader, bytes.data(), bytes.size());
    finishParameterText(reader);
    return s;
}

std::vector<std::pair<std::string, std::string>> settingsRows(const QualitySettings& s) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const bool* flag = settingSwitch(s, i);
        rows.emplace_back(settingAt(i).key, flag != nullptr ? yesNo(*flag) : shortestDecimal(*settingNumber(s, i)));
    }
    return rows;
}
