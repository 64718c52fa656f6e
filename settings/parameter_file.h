// Reading the run settings from the parameter file, and the parameter table in the log.
#pragma once

#include "platform/file_io.h"
#include "settings/quality_settings.h"

// Overwrites each setting whose key a line of the file names (the last such line decides), then
// logs the parameter table. A file that cannot be opened, or an empty path, is reported and
// leaves every setting as it was; a failed read ends the reading like the end of the file. The
// call never ends the run. The file is reached through `files`.
void readParameterFile(const FileCalls& files, const char* path, QualitySettings& settings);
