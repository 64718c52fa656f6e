// The run settings and their defaults, both generated from the list of settings.
#pragma once

#include "settings/setting_list.h"

struct QualitySettings {
#define QUALMIRA_NUMBER_FIELD(key, field, ...) float field;
#define QUALMIRA_SWITCH_FIELD(key, field, ...) bool field;
    QUALMIRA_SETTINGS(QUALMIRA_NUMBER_FIELD, QUALMIRA_SWITCH_FIELD)
#undef QUALMIRA_NUMBER_FIELD
#undef QUALMIRA_SWITCH_FIELD
};

// The defaults are written as Yes and No in the list, as in the sample file.
namespace setting_default {
constexpr bool Yes = true;
constexpr bool No = false;
}  // namespace setting_default

inline QualitySettings defaultQualitySettings() {
    QualitySettings s;
#define QUALMIRA_NUMBER_DEFAULT(key, field, value, ...) s.field = value##f;
#define QUALMIRA_SWITCH_DEFAULT(key, field, value, ...) s.field = setting_default::value;
    QUALMIRA_SETTINGS(QUALMIRA_NUMBER_DEFAULT, QUALMIRA_SWITCH_DEFAULT)
#undef QUALMIRA_NUMBER_DEFAULT
#undef QUALMIRA_SWITCH_DEFAULT
    return s;
}
