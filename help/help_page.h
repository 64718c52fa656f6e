// The help page: its template filled with the plug-in's own settings and message tables and
// with the example run's files.
#pragma once

#include <string>
#include <vector>

struct SettingRow {
    std::string key;
    std::string kind;         // "number" or "switch"
    std::string defaultText;  // as the sample settings file writes it
    std::string meaning;
};

struct HelpPageInputs {
    std::vector<SettingRow> settings;
    std::string csvText;      // the example run's CSV file
    std::string logText;      // its log, with the per-volume listing
    std::string pictureFile;  // the picture's file name, beside the page
};

// The first lines of the example shown on the page.
constexpr std::size_t kExampleVolumes = 4;

// Fills every {{NAME}} of the template; false with `error` set when the template names an unknown
// placeholder, a message has no explanation, or the example lacks what the page shows of it.
bool renderHelpPage(const std::string& pageTemplate, const HelpPageInputs& inputs, std::string& page,
                    std::string& error);

// A message text as HTML: conversions (%s, %i) marked as variables, line feeds as line breaks.
std::string messageTextHtml(const char* text);
