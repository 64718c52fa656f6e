// The plug-in's settings for a run, read by the plug-in's own reader.
#include "command/inputs/settings_in_force.h"

#include <charconv>

#include "settings/parameter_text.h"
#include "settings/setting_table.h"
#include "common/decimal_text.h"
#include "text/buffer_sizes.h"
#include "text/message_texts.h"

namespace {

// Turns settings bytes into the values in force, lists those values as text, and tells from a log
// whether the plug-in read the file. The values start as the defaults and the reader is given them
// to work on, so it must be started before text is fed and finished after.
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

bool pluginReadSettingsFile(const std::vector<std::string>& logLines, const std::string& parameterFilePath) {
    // The plug-in cuts a line that does not fit its line buffer.
    const std::string looking = ("Looking for parameters in " + parameterFilePath).substr(0, kLineBufferSize - 1);
    bool named = false;
    for (const std::string& line : logLines) {
        if (line == looking) named = true;
        // This line decides against the file even when the path was named before it.
        if (line == message::parameterFileMissing) return false;
    }
    return named;
}

std::vector<std::pair<std::string, std::string>> settingsRows(const QualitySettings& s) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::size_t i = 0; i < settingCount(); ++i) {
        // A null switch pointer marks a numeric setting, so settingNumber is asked only for those.
        const bool* flag = settingSwitch(s, i);
        rows.emplace_back(settingAt(i).key, flag != nullptr ? yesNo(*flag) : shortestDecimal(*settingNumber(s, i)));
    }
    return rows;
}
