// Reading the nine run settings from the parameter file, and the parameter table in the log.
#pragma once

// Overwrites each setting whose key a line of the file names (the last such line decides), then
// logs the parameter table. A file that cannot be opened, or an empty path, is reported and
// leaves every setting as it was; the call never ends the run.
void readParameterFile(const char* path, float& maxDeviation, float& spikeDefinition, bool& deletePresentMaps,
                       bool& createTsnrMap, bool& createOutlierMap, bool& createAutocorrMap, bool& outliersToLog,
                       bool& outliersToCsv, bool& addVtcNameToMapNames);
