// The settings as the help page lists them, from the one place the plug-in's settings are described.
#pragma once

#include <string>
#include <vector>

#include "help/help_page.h"

// The rows in the order of the sample settings file; false with `error` set when a key lacks its
// explanation or its default.
bool settingRows(const std::string& sampleFileText, std::vector<SettingRow>& rows, std::string& error);
