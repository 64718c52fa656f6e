// The settings as the help page lists them, read from the sample settings file: each key line
// with its default, and the comment lines right above it as its meaning.
#include "help/setting_rows.h"

#include <sstream>

namespace {

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool settingRows(const std::string& sampleFileText, std::vector<SettingRow>& rows, std::string& error) {
    rows.clear();
    std::istringstream lines(sampleFileText);
    std::string line;
    std::string comment;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.rfind("//", 0) == 0) {
            std::string text = trimmed(line.substr(2));
            // An empty comment line ends the file's introduction: it belongs to no key.
            if (text.empty()) comment.clear();
            else comment += (comment.empty() ? "" : " ") + text;
            continue;
        }
        std::size_t separator = line.find('=');
        if (separator == std::string::npos) continue;
        SettingRow row;
        row.key = trimmed(line.substr(0, separator));
        row.defaultText = trimmed(line.substr(separator + 1));
        row.kind = row.defaultText == "Yes" || row.defaultText == "No" ? "switch" : "number";
        row.meaning = comment;
        comment.clear();
        if (row.meaning.empty() || row.defaultText.empty()) {
            error = "the sample settings file explains " + row.key + " by no comment line or gives it no default";
            return false;
        }
        rows.push_back(row);
    }
    if (rows.empty()) error = "the sample settings file holds no setting";
    return !rows.empty();
}
