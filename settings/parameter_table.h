// The parameter table: the settings in force for the run, eleven lines in the host's log.
#pragma once

void logParameterTable(float maxDeviation, float spikeDefinition, bool deletePresentMaps, bool createTsnrMap,
                       bool createOutlierMap, bool createAutocorrMap, bool outliersToLog, bool outliersToCsv,
                       bool addVtcNameToMapNames);
