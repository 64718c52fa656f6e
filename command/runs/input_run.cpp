// One input of `qualmira run`.
#include "command/runs/input_run.h"
#include "nifti/vtc_loader.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>

#include "command/runs/interruption.h"
#include "command/terminal/load_progress.h"
#include "command/folders/output_folder.h"
#include "command/products/input_products.h"
#include "command/products/input_report.h"
#include "command/inputs/user_paths.h"
#include "command/inputs/volume_drop.h"
#include "outputs/outlier_report.h"
#include "platform/worker_threads.h"
#include "hostlib/host_entries.h"
#include "hostlib/host_model.h"
#include "hostlib/host_report.h"
#include "hostlib/plugin_library.h"
#include "command/terminal/command_name.h"
#include "common/whole_file.h"

namespace {

bool claimInFolder(void* folder, const std::string& relative, std::string& error) {
    return static_cast<OutputFolder*>(folder)->claim(relative, error);
}

// An error of this input, told in one line; the run goes on with the next input (true: not interrupted).
bool fail(InputResult& result, const std::string& message) {
    result.status = InputStatus::error;
    result.reason = message;
    errorLine(message);
    return true;
}

bool readInput(const PlannedInput& input, const RunSettings& settings, VtcVolume& volume,
               std::vector<PhantomSpike>& spikes, VtcLoadReport& report, std::string& error) {
    if (input.path.empty()) {
        if (makePhantom(settings.phantom.nx, settings.phantom.ny, settings.phantom.nz, settings.phantom.nt,
                        settings.seed, volume, spikes))
            return true;
        error = "there is not enough memory for the phantom " + phantomSizeText(settings.phantom);
        return false;
    }
    if (settings.progress) beginLoadProgress(fileNameOf(input.path));
    bool loaded = loadNiftiVtc(input.path, volume, error, settings.progress ? showLoadProgress : nullptr,
                               VtcLoadOptions{settings.round}, &report);
    if (settings.progress) endLoadProgress();
    return loaded;
}

// The input's name in the picture's title; for the phantom also where its spikes are (numbered
// from 1, as the picture's slices and the CSV's volumes are).
std::string pictureTitle(const PlannedInput& input, const RunSettings& settings,
                         const std::vector<PhantomSpike>& spikes) {
    std::string title = !input.path.empty() ? fileNameOf(input.path)
                                            : "synthetic phantom (seed " + std::to_string(settings.seed) + ")";
    if (settings.dropVolumes > 0)
        title += ", first " + std::to_string(settings.dropVolumes) + " volume" + (settings.dropVolumes == 1 ? "" : "s") +
                 " dropped";
    for (std::size_t i = 0; i < spikes.size(); ++i)
        title += (i == 0 ? "; spikes injected in slice " : ", slice ") + std::to_string(spikes[i].z + 1) +
                 " at volume " + std::to_string(spikes[i].t + 1);
    return title;
}

// The CSV file the plug-in will write, as a name in the folder (empty when it will write none there).
std::string csvNameIn(const HostModel& model, const std::string& folder) {
    char path[kPathBufferSize];
    if (!deriveCsvPath(model.vtcHeader(), path)) return {};
    std::string csv = path;
    return csv.compare(0, folder.size() + 1, folder + "/") == 0 ? csv.substr(folder.size() + 1) : std::string();
}

// What the plug-in said last when it refused: its last message box, else the last line of its log.
std::string refusalOf(const HostModel& model) {
    std::string text;
    if (!model.messageBoxes().empty()) {
        text = model.messageBoxes().back();
    } else {
        const std::string log = logTabText(model);
        std::size_t start = 0;
        while (start < log.size()) {
            std::size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(start, end - start);
            if (line.find_first_not_of(" \t\r") != std::string::npos) text = line;
            start = end + 1;
        }
    }
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

struct PluginCalls {
    bool available = false;
    bool executed = false;
    bool destroyed = false;
};

// One plug-in object from the factory, asked as the host asks it, then destroyed.
bool runPlugin(const PluginLibrary& plugin, HostModel& model, PluginCalls& calls, std::string& error) {
    auto factory = reinterpret_cast<PluginFactory>(plugin.symbol("createPlugin"));
    void* object = factory != nullptr ? factory() : nullptr;
    if (object == nullptr) {
        error = factory == nullptr ? "the plug-in exports no createPlugin" : "createPlugin returned no object";
        return false;
    }
    setCurrentHostModel(&model);
    model.beginRun(0);
    calls.available = callIsAvailable(object);
    calls.executed = callExecute(object);
    bool destroyed = destroyObject(object, error);
    setCurrentHostModel(nullptr);
    calls.destroyed = destroyed;
    return destroyed;
}

// Opens the folder with its plug-in folder, and the settings file there when there is one.
bool openFolder(OutputFolder& folder, const FileSink& sink, const PlannedInput& input, const RunSettings& settings,
                std::string& error) {
    const std::string described = input.path.empty() ? "synthetic phantom " + phantomSizeText(settings.phantom) +
                                                           " seed " + std::to_string(settings.seed)
                                                     : input.path;
    return folder.open(input.folder, described, error, input.out, *settings.files) &&
           sink.claimOnly("plugins/", error) &&
           (!settings.haveSettings || sink.write("plugins/Qualmira.ini", settings.settingsBytes, error));
}

ProductRequest productRequestOf(const PlannedInput& input, const RunSettings& settings, const InputResult& result,
                                const PluginCalls& calls, const VtcLoadReport& report, const HostModel& model) {
    ProductRequest request;
    request.name = model.geometry().sourceName;
    request.workers = availableProcessorCount();
    request.facts = InputFacts{report.scaled, report.slope,   report.intercept, settings.round,
                               report.roundedValues, settings.censor, settings.censorAbove};
    request.temporalMaps = settings.temporalMaps;
    request.quicklook = settings.quicklook;
    request.title = pictureTitle(input, settings, result.spikes);
    for (const PhantomSpike& spike : result.spikes) request.keepSlices.push_back(spike.z);
    request.droppedVolumes = settings.dropVolumes;
    request.executed = calls.executed;
    request.maxDeviation = settings.inForce.maxDeviation;
    request.detrendOrder = settings.detrendOrder;
    return request;
}

SessionRecord sessionRecordOf(const InputResult& result, const PluginCalls& calls) {
    SessionRecord record;
    record.objects = 1;
    record.objectsDestroyed = calls.destroyed ? 1 : 0;
    record.decimalPoint = std::localeconv()->decimal_point;
    record.phantom = result.phantom;
    record.phantomSpikes = result.spikes;
    RunRecord run;
    run.available = calls.available;
    run.executed = calls.executed;
    record.runs.push_back(run);
    return record;
}

// What the folder holds and how the run ended, for the user and the report.
void noteOutcome(const HostModel& model, const PluginCalls& calls, const std::string& csv, InputResult& result) {
    struct stat info;
    if (!csv.empty() && ::stat((result.folder + "/" + csv).c_str(), &info) == 0) result.csvName = csv;
    for (std::size_t i = 0; i < model.maps().size(); ++i) {
        const HostMap& map = *model.maps()[i];
        if (std::int64_t(map.dims[0]) * map.dims[1] * map.dims[2] > 0)
            result.mapFiles.push_back({"maps/" + std::to_string(i) + ".nii.gz", map.name});
    }
    result.status = calls.executed ? InputStatus::completed : InputStatus::failed;
    if (!calls.executed) result.reason = refusalOf(model);
    if (calls.executed && !result.products.shortfall.empty()) {
        result.status = InputStatus::failed;
        result.reason = result.products.shortfall;
    }
}

}  // namespace

std::string subfolderOf(const PlannedInput& input) {
    const std::string& out = input.out;
    return !out.empty() && input.folder.compare(0, out.size() + 1, out + "/") == 0 ? input.folder.substr(out.size() + 1)
                                                                                  : fileNameOf(input.folder);
}

bool runInput(const PlannedInput& input, const RunSettings& settings, const PluginLibrary& plugin,
              InputResult& result) {
    result = InputResult();
    result.label = input.label;
    result.folder = input.folder;
    result.subfolder = subfolderOf(input);
    result.phantom = input.path.empty();
    std::string error;
    VtcVolume volume;
    VtcLoadReport report;
    if (!readInput(input, settings, volume, result.spikes, report, error) ||
        !dropLeadingVolumes(volume, settings.dropVolumes, result.spikes, error))
        return fail(result, error);
    // What the reader took otherwise than the header alone says (a scaling not applied, ...).
    for (const std::string& notice : report.notices) errorLine(notice);

    HostModel model;
    std::string log;
    {
        ChangingOutputs changing;
        if (interruptedBy() != 0) return false;
        OutputFolder folder;
        FileSink sink;
        sink.claim = &claimInFolder;
        sink.context = &folder;
        sink.folder = input.folder;
        sink.calls = settings.files;
        if (!openFolder(folder, sink, input, settings, error)) return fail(result, error);
        result.settingsFile = settings.haveSettings;
        HostScenario scenario;
        scenario.pluginsPath = input.folder + "/plugins";
        scenario.outputFolder = input.folder;
        if (!model.configure(std::move(volume), scenario))
            return fail(result, "there is not enough memory to hold " + input.label + " in the host");
        model.echoMessageBoxes(true);
        const std::string csv = csvNameIn(model, input.folder);
        if (!csv.empty() && !sink.claimOnly(csv, error)) return fail(result, error);

        PluginCalls calls;
        if (settings.stage != nullptr) settings.stage("running the plug-in");
        if (!runPlugin(plugin, model, calls, error)) return fail(result, error);
        if (interruptedBy() != 0) return false;
        if (model.faulted()) return fail(result, "the host ran out of memory while recording the plug-in's calls");
        if (settings.stage != nullptr) settings.stage("writing the outputs");
        if (!writeInputProducts(model, productRequestOf(input, settings, result, calls, report, model), sink,
                                result.products, error) ||
            !writeHostRecords(model, sink, error) || !writeDetrendedMap(model, sink, result.products, error))
            return fail(result, error);
        noteOutcome(model, calls, csv, result);
        const ReportFacts facts{&input, &settings, &result, folder.claims()};
        if (!writeInputReport(model, facts, sink, error)) return fail(result, error);
        // Last: a folder without it is not a finished run.
        const std::string results = sessionResultsText(model, sessionRecordOf(result, calls),
                                                       productFieldsJson(result.products));
        if (!sink.write("results.json", results, error)) return fail(result, error);
        // A signal that came while the folder was written puts the earlier one back.
        if (interruptedBy() != 0) return false;
        if (!folder.commit(error)) return fail(result, error);
        result.haveRecords = true;
        log = logTabText(model);
    }
    std::fwrite(log.data(), 1, log.size(), stdout);
    std::fflush(stdout);
    for (const std::string& note : result.products.notes) errorLine(note);
    if (result.status == InputStatus::failed && !result.products.shortfall.empty())
        errorLine(result.products.shortfall);
    return true;
}
