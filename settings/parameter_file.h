// Reading the nine run settings from the parameter file, and the parameter table in the log.
#pragma once

void readParameterFile(const char* path, float& maxDeviation, float& spikeDefinition, bool& deletePresentMaps,
                       bool& createTsnrMap, bool& createOutlierMap, bool& createAutocorrMap, bool& outliersToLog,
                       bool& outliersToCsv, bool& addVtcNameToMapNames);
