// The nine run settings and their defaults.
#pragma once

struct QualitySettings {
    float maxDeviation;
    float spikeDefinition;
    bool deletePresentMaps;
    bool createTsnrMap;
    bool createOutlierMap;
    bool createAutocorrMap;
    bool outliersToLog;
    bool outliersToCsv;
    bool addVtcNameToMapNames;
};

inline QualitySettings defaultQualitySettings() {
    QualitySettings s;
    s.maxDeviation = 4.0f;
    s.spikeDefinition = 3.0f;
    s.deletePresentMaps = true;
    s.createTsnrMap = true;
    s.createOutlierMap = true;
    s.createAutocorrMap = false;
    s.outliersToLog = false;
    s.outliersToCsv = true;
    s.addVtcNameToMapNames = true;
    return s;
}
