// The settings as the help page lists them, from the plug-in's own settings table.
#include "help/setting_rows.h"

#include "settings/setting_table.h"

std::vector<SettingRow> settingRows() {
    std::vector<SettingRow> rows;
    for (std::size_t i = 0; i < settingCount(); ++i) {
        const SettingInfo& s = settingAt(i);
        rows.push_back({s.key, s.kind == SettingKind::kNumber ? "number" : "switch", s.defaultText, s.meaning});
    }
    return rows;
}
