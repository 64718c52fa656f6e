// The parameter table: the settings in force for the run, one line per setting in the host's log.
#include "settings/parameter_table.h"

#include <cstring>

#include "host/host_functions.h"
#include "settings/setting_table.h"
#include "text/buffer_sizes.h"
#include "text/line_format.h"
#include "text/number_text.h"

namespace {

const char kTableTop[] = "===== The following parameters are used =====";
const char kTableBottom[] = "=============================================";

// A row is "| label: value", spaces, "|": as wide as the top and bottom lines when the value has
// three characters, which every switch ("Yes", "No ") and a number below 10 have.
constexpr std::size_t kRowWidth = sizeof kTableTop - 1;
constexpr std::size_t kBoxValueWidth = 3;
static_assert(sizeof kTableBottom - 1 == kRowWidth, "the table's top and bottom lines are equally wide");

void logRow(const SettingInfo& setting, const char* value) {
    std::size_t used = 2 + std::strlen(setting.logLabel) + 2 + kBoxValueWidth + 1;
    char padding[kRowWidth + 1];
    std::size_t spaces = used < kRowWidth ? kRowWidth - used : 0;
    std::memset(padding, ' ', spaces);
    padding[spaces] = '\0';
    char line[kLineBufferSize];
    formatLine(line, sizeof line, "| %s: %s%s|", setting.logLabel, value, padding);
    hostFunctions.scLogText(line);
}

}  // namespace

void logParameterTable(const QualitySettings& settings) {
    hostFunctions.scLogText(kTableTop);
    for (std::size_t row = 0; row < settingCount(); ++row) {
        std::size_t i = settingInLogRow(row);
        char value[kLineBufferSize];
        if (const bool* flag = settingSwitch(settings, i)) {
            copyBounded(value, sizeof value, *flag ? "Yes" : "No ");
        } else {
            formatFixed1(value, sizeof value, *settingNumber(settings, i));
        }
        logRow(settingAt(i), value);
    }
    hostFunctions.scLogText(kTableBottom);
}
