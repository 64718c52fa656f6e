// The inputs of a run and its settings file.
#include "command/inputs/gather_inputs.h"

#include "command/inputs/dataset_inputs.h"
#include "command/inputs/settings_in_force.h"
#include "command/inputs/settings_lint.h"
#include "command/inputs/user_file.h"
#include "command/inputs/user_paths.h"

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr std::size_t kSettingsLimit = 1 << 20;

}  // namespace

std::vector<std::string> gatherInputs(const CommandLine& line, RunSettings& settings,
                                      std::vector<PlannedInput>& inputs, std::vector<std::string>& names) {
    std::vector<std::string> errors;
    for (const std::string& file : line.arguments()) {
        if (isFolder(file)) {
            std::vector<DatasetInput> found;
            std::string error;
            if (!findDatasetInputs(file, found, error)) errors.push_back(error);
            for (const DatasetInput& input : found) {
                inputs.push_back(PlannedInput{input.path, absolutePath(input.path), "", "", ""});
                names.push_back(input.subfolder + "/" + inputName(input.path));
            }
            continue;
        }
        std::string problem = inputFileProblem(file, "");
        if (!problem.empty()) errors.push_back(problem);
        inputs.push_back(PlannedInput{file, absolutePath(file), "", "", ""});
        names.push_back(inputName(file));
    }
    if (inputs.empty()) {
        inputs.push_back(PlannedInput{"phantom", "", "", "", ""});
        names.push_back("phantom");
    }
    std::string error;
    if (!readSettingsFile(line, settings, error)) errors.push_back(error);
    return errors;
}

bool readSettingsFile(const CommandLine& line, RunSettings& settings, std::string& error) {
    bool read = true;
    if (line.given("settings")) {
        settings.haveSettings = readBoundedFile(line.text("settings"), kSettingsLimit, "the settings file ",
                                                settings.settingsBytes, error);
        read = settings.haveSettings;
    }
    settings.inForce = settingsInForce(settings.haveSettings, settings.settingsBytes);
    if (settings.haveSettings) {
        const std::string shown = line.text("settings");
        for (const std::string& warning : settingsFileWarnings(settings.settingsBytes))
            settings.settingsWarnings.push_back(shown + (warning.compare(0, 5, "line ") == 0 ? " " : ": ") + warning);
    }
    return read;
}

