// The plug-in's settings for a run, read from the settings file's bytes by the plug-in's own reader.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/quality_settings.h"

// The defaults, overwritten by what `bytes` sets when there is a settings file: what the plug-in
// reads from the copy in its folder.
QualitySettings settingsInForce(bool haveFile, const std::string& bytes);

// Whether the plug-in read the settings file at `parameterFilePath`, as its log tells: it named
// that path and did not fall back to its defaults. A run in which it did not used the defaults.
bool pluginReadSettingsFile(const std::vector<std::string>& logLines, const std::string& parameterFilePath);

// The settings as a reader of a report sees them: the key and its value ("Yes", "No", a number).
std::vector<std::pair<std::string, std::string>> settingsRows(const QualitySettings& settings);
