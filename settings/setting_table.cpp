// The run settings as a table: key, kind, default, log label and meaning of each, by position.
#include "settings/setting_table.h"

#include <cstring>

namespace {

// Expands the settings list into one constant array in list order, from which the functions below
// look up keys, log rows and values. A position in that array is the index the two lookups return
// and the accessors take; kCount means nothing was found. The values themselves stay in the
// caller's QualitySettings: a row holds two member pointers into it, one of them null, and which
// one is set tells number from switch.
struct SettingRow {
    SettingInfo info;
    std::size_t logRow;
    float QualitySettings::*number;
    bool QualitySettings::*flag;
};

const SettingRow kSettings[] = {
#define QUALMIRA_NUMBER_ROW(key, field, value, logRow, logLabel, meaning) \
    {{key, SettingKind::kNumber, #value, logLabel, meaning}, logRow, &QualitySettings::field, nullptr},
#define QUALMIRA_SWITCH_ROW(key, field, value, logRow, logLabel, meaning) \
    {{key, SettingKind::kSwitch, #value, logLabel, meaning}, logRow, nullptr, &QualitySettings::field},
    QUALMIRA_SETTINGS(QUALMIRA_NUMBER_ROW, QUALMIRA_SWITCH_ROW)
#undef QUALMIRA_NUMBER_ROW
#undef QUALMIRA_SWITCH_ROW
};

constexpr std::size_t kCount = sizeof kSettings / sizeof kSettings[0];

// Each row of the logged table shows exactly one setting.
constexpr bool logRowsArePermutation() {
    // The list is expanded again because the elements of kSettings, const but not constexpr,
    // cannot be read at compile time.
    constexpr std::size_t rows[] = {
#define QUALMIRA_LOG_ROW(key, field, value, logRow, ...) logRow,
        QUALMIRA_SETTINGS(QUALMIRA_LOG_ROW, QUALMIRA_LOG_ROW)
#undef QUALMIRA_LOG_ROW
    };
    for (std::size_t row = 0; row < kCount; ++row) {
        std::size_t shown = 0;
        for (std::size_t r : rows) shown += r == row ? 1 : 0;
        // With kCount entries and each row from 0 to kCount - 1 found once, no entry can lie out
        // of range. Two entries at row 3 would fail here with shown == 2.
        if (shown != 1) return false;
    }
    return true;
}
static_assert(logRowsArePermutation(), "every row of the logged table shows one setting");

}  // namespace

std::size_t settingCount() { return kCount; }

// No bounds check: a lookup result of kCount is one past the end and must be tested before it is
// used here.
const SettingInfo& settingAt(std::size_t i) { return kSettings[i].info; }

float* settingNumber(QualitySettings& settings, std::size_t i) {
    return kSettings[i].number != nullptr ? &(settings.*kSettings[i].number) : nullptr;
}

bool* settingSwitch(QualitySettings& settings, std::size_t i) {
    return kSettings[i].flag != nullptr ? &(settings.*kSettings[i].flag) : nullptr;
}

const float* settingNumber(const QualitySettings& settings, std::size_t i) {
    return kSettings[i].number != nullptr ? &(settings.*kSettings[i].number) : nullptr;
}

const bool* settingSwitch(const QualitySettings& settings, std::size_t i) {
    return kSettings[i].flag != nullptr ? &(settings.*kSettings[i].flag) : nullptr;
}

std::size_t settingInLogRow(std::size_t row) {
    // Log order differs from list order: row 0 is found at index 2, DELETE_PRESENT_VMPS.
    for (std::size_t i = 0; i < kCount; ++i)
        if (kSettings[i].logRow == row) return i;
    return kCount;
}

std::size_t findSettingKey(const char* key, std::size_t length) {
    for (std::size_t i = 0; i < kCount; ++i) {
        const char* known = kSettings[i].info.key;
        // The length test comes first so that a mere prefix cannot match and memcmp stays inside
        // both texts; key needs no terminating null.
        if (std::strlen(known) == length && std::memcmp(known, key, length) == 0) return i;
    }
    return kCount;
}
