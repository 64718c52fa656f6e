// The parameter table: the settings in force for the run, one line per setting in the host's log.
#pragma once

#include "settings/quality_settings.h"

void logParameterTable(const QualitySettings& settings);
