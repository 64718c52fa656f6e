// The plug-in's settings for a run, read by the plug-in's own reader.
#include "command/settings_in_force.h"

#include <charconv>

#include "settings/parameter_text.h"

namespace {

std::string yesNo(bool on) { return on ? "Yes" : "No"; }

// The shortest text that reads back as the same float, locale-independent.
std::string numberText(float value) {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace

QualitySettings settingsInForce(bool haveFile, const std::string& bytes) {
    QualitySettings s = defaultQualitySettings();
    if (!haveFile) return s;
    ParameterTargets targets = {&s.maxDeviation,     &s.spikeDefinition,  &s.deletePresentMaps,
                                &s.createTsnrMap,    &s.createOutlierMap, &s.createAutocorrMap,
                                &s.outliersToLog,    &s.outliersToCsv,    &s.addVtcNameToMapNames};
    ParameterReader reader;
    startParameterReader(reader, targets);
    feedParameterText(reader, bytes.data(), bytes.size());
    finishParameterText(reader);
    return s;
}

std::vector<std::pair<std::string, std::string>> settingsRows(const QualitySettings& s) {
    return {{"MAX_DEVIATION", numberText(s.maxDeviation)},
            {"SPIKE_DEFINITION", numberText(s.spikeDefinition)},
            {"DELETE_PRESENT_VMPS", yesNo(s.deletePresentMaps)},
            {"ADD_VTC_NAME_TO_VMP_NAMES", yesNo(s.addVtcNameToMapNames)},
            {"CREATE_TSNR_MAP", yesNo(s.createTsnrMap)},
            {"CREATE_OUTLIER_MAP", yesNo(s.createOutlierMap)},
            {"CREATE_LAGGED_AUTOCORR_MAP", yesNo(s.createAutocorrMap)},
            {"WRITE_TEMPORAL_OUTLIERS_TO_LOGTAB", yesNo(s.outliersToLog)},
            {"WRITE_TEMPORAL_OUTLIERS_TO_CVSFILE", yesNo(s.outliersToCsv)}};
}
