// The settings as the help page lists them, from the plug-in's own settings table.
#pragma once

#include <vector>

#include "help/help_page.h"

// The rows in the table's order, which is the sample settings file's.
std::vector<SettingRow> settingRows();
