// The plug-in's settings for a run, read by the plug-in's own reader.
#include "command/settings_in_force.h"

#include <charconv>

#include "settings/parameter_text.h"
#include "settings/setting_table.h"

namespace {

std::string yesNo(bool on) { return on ? "Yes" : "No"; }

// The shortest text that reads back as the same float, locale-independent.
std::string numberText(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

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
        rows.emplace_back(settingAt(i).key, flag != nullptr ? yesNo(*flag) : numberText(*settingNumber(s, i)));
    }
    return rows;
}
