// The inputs of a run and its settings file.
#include "command/inputs/gather_inputs.h"

#include "command/inputs/dataset_inputs.h"
#include "command/inputs/settings_in_force.h"
#include "command/inputs/settings_lint.h"
#include "command/inputs/user_file.h"
#include "command/inputs/user_paths.h"
#include "nifti/nifti_reader.h"

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr std::size_t kSettingsLimit = 1 << 20;

// The records of a run hold one name a line: a name with a line break in it is refused before
// anything is read, shown with the break written out.
std::string lineBreakProblem(const std::string& path) {
    if (path.find_first_of("\n\r") == std::string::npos) return {};
    std::string shown;
    // Each break becomes two visible characters, a backslash and a letter, so the message itself
    // stays on one line.
    for (char c : path) shown += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return "cannot run on " + shown + ": its name holds a line break, which the output folder's records cannot hold; "
           "rename it";
}

// A file and, for one of a .hdr/.img pair, its partner: both must be there before any run.
std::string fileProblem(const std::string& file) {
    std::string problem = lineBreakProblem(file);
    // The file is looked at only when its name has passed, so a refused name gives one message.
    if (problem.empty()) problem = inputFileProblem(file, "");
    const std::string partner = niftiPairPartner(file);
    if (!problem.empty() || partner.empty()) return problem;
    const std::string partnerProblem = inputFileProblem(partner, "");
    // A partner that cannot be opened is told in terms of the file the user named: "cannot open
    // b.img: no such file" becomes "cannot run on b.hdr: the other file of its pair, b.img, is
    // missing". Other problems of the partner are returned as they are.
    const std::string opening = "cannot open " + partner + ": ";
    if (partnerProblem.compare(0, opening.size(), opening) == 0)
        return "cannot run on " + file + ": the other file of its pair, " + partner + ", " +
               (partnerProblem.compare(opening.size(), std::string::npos, "no such file") == 0
                    ? std::string("is missing")
                    : "cannot be opened: " + partnerProblem.substr(opening.size()));
    return partnerProblem;
}

}  // namespace

// Problems are collected rather than stopping at the first, so one call tells about them all. An
// input with a problem is still added to the lists, so the caller must look at the returned errors
// before using them. `inputs` and `names` grow in step: the same index means the same run.
std::vector<std::string> gatherInputs(const CommandLine& line, RunSettings& settings,
                                      std::vector<PlannedInput>& inputs, std::vector<std::string>& names) {
    std::vector<std::string> errors;
    for (const std::string& file : line.arguments()) {
        if (isFolder(file)) {
            std::vector<DatasetInput> found;
            std::string error;
            if (!findDatasetInputs(file, found, error)) errors.push_back(error);
            for (const DatasetInput& input : found) {
                const std::string problem = lineBreakProblem(input.path);
                if (!problem.empty()) errors.push_back(problem);
                inputs.push_back(PlannedInput{input.path, absolutePath(input.path), "", "", ""});
                // The subject and session go into the name, as in `sub-01/ses-1/` and the input's
                // own name, which keeps equal file names of different sessions apart.
                names.push_back(input.subfolder + "/" + inputName(input.path));
            }
            continue;
        }
        std::string problem = fileProblem(file);
        if (!problem.empty()) errors.push_back(problem);
        inputs.push_back(PlannedInput{file, absolutePath(file), "", "", ""});
        names.push_back(inputName(file));
    }
    // A folder without runs can also leave the list empty, but its error is already recorded by
    // then.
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
    // This runs even when the file could not be read: `haveSettings` is false then, and the
    // defaults are in force.
    settings.inForce = settingsInForce(settings.haveSettings, settings.settingsBytes);
    if (settings.haveSettings) {
        const std::string shown = line.text("settings");
        for (const std::string& warning : settingsFileWarnings(settings.settingsBytes))
            settings.settingsWarnings.push_back(shown + (warning.compare(0, 5, "line ") == 0 ? " " : ": ") + warning);
    }
    return read;
}

