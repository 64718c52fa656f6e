// One input of `qualmira run`.
#include "command/runs/input_run.h"
#include "nifti/vtc_loader.h"

#include <sys/stat.h>

#include <cstdio>

#include "command/inputs/sidecar_timing.h"
#include "command/runs/interruption.h"
#include "command/runs/job_record.h"
#include "command/terminal/load_progress.h"
#include "command/folders/output_folder.h"
#include "command/inputs/settings_in_force.h"
#include "command/runs/host_paths.h"
#include "command/runs/memory_budget.h"
#include "command/products/input_products.h"
#include "command/products/input_report.h"
#include "command/products/input_results.h"
#include "command/products/metrics_file.h"
#include "command/runs/input_digest.h"
#include "command/measures/load_sums.h"
#include "command/inputs/user_paths.h"
#include "command/inputs/volume_drop.h"
#include "outputs/outlier_report.h"
#include "platform/worker_threads.h"
#include "hostlib/host_entries.h"
#include "hostlib/host_model.h"
#include "hostlib/host_report.h"
#include "hostlib/plugin_library.h"
#include "command/terminal/command_name.h"
#include "common/decimal_text.h"
#include "common/json_text.h"
#include "common/whole_file.h"

namespace {

std::string settingsWarningsJson(const std::vector<std::string>& warnings) {
    std::string out = ",\"settingsWarnings\":[";
    for (std::size_t i = 0; i < warnings.size(); ++i) out += (i > 0 ? "," : "") + jsonText(warnings[i]);
    return out + "]";
}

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

// The load also makes `sums` as it lays the volumes in.
bool readInput(const PlannedInput& input, const RunSettings& settings, WorkerSet& workers, VtcVolume& volume,
               std::vector<PhantomSpike>& spikes, VtcLoadReport& report, LoadSums& sums, std::string& error) {
    if (input.path.empty()) {
        if (makePhantom(settings.phantom.nx, settings.phantom.ny, settings.phantom.nz, settings.phantom.nt,
                        settings.seed, volume, spikes))
            return true;
        error = "there is not enough memory for the phantom " + phantomSizeText(settings.phantom);
        return false;
    }
    if (settings.progress) beginLoadProgress(fileNameOf(input.path));
    VtcLoadOptions options;
    options.round = settings.round;
    options.scaling = settings.scaling;
    options.workers = &workers;  // one inflates while the others lay the volumes into the series
    options.hooks = loadSumsHooks(sums);
    // Inflating on every core costs more processor time in all: only a run alone has cores to spare.
    options.inflaters = settings.alone ? 0 : 1;
    bool loaded = loadNiftiVtc(input.path, volume, error, settings.progress ? showLoadProgress : nullptr, options,
                               &report);
    if (settings.progress) endLoadProgress();
    if (loaded) finishLoadSums(sums);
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
    setStoppingNote(kStoppingAfterPlugin);
    model.beginRun(0);
    calls.available = callIsAvailable(object);
    calls.executed = callExecute(object);
    bool destroyed = destroyObject(object, error);
    setStoppingNote(nullptr);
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
    return folder.open(input.folder, described, error, input.out, *settings.files, input.record) &&
           sink.claimOnly("plugins/", error) &&
           (!settings.haveSettings || sink.write("plugins/Qualmira.ini", settings.settingsBytes, error));
}

// The mask of the input's image-quality metrics: --mask, the derivatives folder's, or (null) the
// voxels the plug-in assesses. False with `error` set when the mask given is on another grid.
bool chooseMetricsMask(const PlannedInput& input, const RunSettings& settings, const VtcVolume& volume,
                       MaskGrid& found, const MaskGrid*& mask, MaskUsed& used, std::string& error) {
    mask = nullptr;
    used = MaskUsed();
    if (settings.haveMask) {
        if (!maskFitsGrid(settings.mask, volume.nx, volume.ny, volume.nz)) {
            error = "the mask " + settings.mask.path + " is on a grid of " + std::to_string(settings.mask.dims[0]) +
                    "x" + std::to_string(settings.mask.dims[1]) + "x" + std::to_string(settings.mask.dims[2]) +
                    " voxels, " + input.label + " on one of " + std::to_string(volume.nx) + "x" +
                    std::to_string(volume.ny) + "x" + std::to_string(volume.nz);
            return false;
        }
        mask = &settings.mask;
        used.source = MaskUsed::Source::file;
        used.file = settings.mask.path;
        return true;
    }
    if (settings.masksFrom.empty() || input.path.empty()) return true;
    const std::string path =
        findDerivativesMask(settings.masksFrom, input.path, volume.nx, volume.ny, volume.nz, used.note);
    if (path.empty()) return true;
    std::string problem;
    if (!readMaskFile(path, found, problem)) {
        used.note = "the default mask: " + problem;
        return true;
    }
    mask = &found;
    used.source = MaskUsed::Source::derivatives;
    used.file = path;
    return true;
}

// The repetition time from the sidecars when they give one (the VTC then holds it), else the header's.
RepetitionTimes repetitionTimesOf(const PlannedInput& input, VtcVolume& volume) {
    RepetitionTimes times;
    times.header = volume.repetitionTime;
    times.seconds = volume.repetitionTime;
    if (input.path.empty()) return times;
    SidecarTiming timing = sidecarTiming(input.path);
    times.notes = std::move(timing.notes);
    if (!timing.found) return times;
    times.fromSidecar = true;
    times.seconds = timing.seconds;
    times.sidecarFile = timing.file;
    volume.repetitionTime = static_cast<float>(timing.seconds);
    if (timing.seconds != static_cast<double>(times.header))
        times.notes.push_back("RepetitionTime " + shortestDecimal(timing.seconds) + " s of " + timing.file +
                              " is used; the header says " + shortestDecimal(times.header) + " s");
    return times;
}

// The input run's one set of workers, for every stage the command shares out; ended with the run.
struct RunWorkers {
    WorkerSet set{};
    RunWorkers() { startWorkerSet(set, availableProcessorCount()); }
    ~RunWorkers() { endWorkerSet(set); }
    RunWorkers(const RunWorkers&) = delete;
    RunWorkers& operator=(const RunWorkers&) = delete;
};

ProductRequest productRequestOf(const PlannedInput& input, const RunSettings& settings, const InputResult& result,
                                const PluginCalls& calls, const VtcLoadReport& report, const HostModel& model,
                                const RepetitionTimes& times, WorkerSet& workers) {
    ProductRequest request;
    request.name = model.geometry().sourceName;
    request.workers = &workers;
    request.facts = InputFacts{report.scaled,       report.scalingApplied, report.slope,
                               report.intercept,    settings.round,        report.roundedValues,
                               settings.censor,     settings.censorAbove,          times};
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

// What the folder holds and how the run ended, for the user and the report.
void noteOutcome(const HostModel& model, const PluginCalls& calls, const std::string& csv, InputResult& result) {
    struct stat info;
    if (!csv.empty() && ::stat((result.folder + "/" + csv).c_str(), &info) == 0) result.csvName = csv;
    std::vector<std::string> stems;  // as the host's records name the maps' files
    for (std::size_t i = 0; i < model.maps().size(); ++i) {
        const HostMap& map = *model.maps()[i];
        if (std::int64_t(map.dims[0]) * map.dims[1] * map.dims[2] <= 0) continue;
        stems.push_back(mapFileStem(map.name, i, stems));
        result.mapFiles.push_back({"maps/" + stems.back() + ".nii.gz", map.name});
    }
    result.status = calls.executed ? InputStatus::completed : InputStatus::failed;
    if (!calls.executed) result.reason = refusalOf(model);
    if (calls.executed && !result.products.shortfall.empty()) {
        result.status = InputStatus::failed;
        result.reason = result.products.shortfall;
    }
}

// The metrics file, with the input's checksum and its sidecar's fields.
bool writeRunMetrics(const HostModel& model, const PlannedInput& input, const RunSettings& settings,
                     std::int32_t headerVolumes, InputDigest& digest, OutputFolder& folder, const FileSink& sink,
                     InputResult& result, std::string& error) {
    const ReportFacts report{&input, &settings, &result, folder.claims()};
    MetricsFacts facts;
    facts.report = &report;
    facts.headerVolumes = headerVolumes;
    digest.result(facts.inputDigest, facts.digestNote);
    if (!readSidecar(input.path, facts.sidecar, facts.sidecarNote) && !facts.sidecarNote.empty())
        result.products.notes.push_back(facts.sidecarNote);
    result.metricsFile = metricsFileName(model.geometry().sourceName);
    return sink.write(result.metricsFile, metricsFileText(model, facts), error);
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
    RunWorkers workers;
    std::string error;
    InputDigest digest(input.path);
    // Refused before anything of it is allocated: a run must not meet the out-of-memory killer.
    const std::string memory = inputMemoryProblem(input, settings, settings.memoryShare);
    if (!memory.empty()) return fail(result, memory);
    VtcVolume volume;
    VtcLoadReport report;
    LoadSums sums;
    if (!readInput(input, settings, workers.set, volume, result.spikes, report, sums, error)) return fail(result, error);
    // What was not loaded from a file (or loaded without room for the sums) is summed now.
    if (!sumsFitVolume(sums, volume)) sumVtcValues(volume, workers.set, sums);
    // Non-steady-state volumes are looked for among the first volumes as the file holds them.
    std::vector<double> leadingSignal = globalSignal(sums, kNonSteadyStateWindow);
    const std::int32_t headerVolumes = volume.nt;
    MaskGrid foundMask;
    const MaskGrid* metricsMask = nullptr;
    MaskUsed maskUsed;
    if (!dropLeadingVolumes(volume, settings.dropVolumes, result.spikes, error) ||
        !chooseMetricsMask(input, settings, volume, foundMask, metricsMask, maskUsed, error))
        return fail(result, error);
    if (!maskUsed.note.empty()) errorLine(input.label + ": " + maskUsed.note);
    // What the reader took otherwise than the header alone says (a scaling not applied, ...).
    for (const std::string& notice : report.notices) errorLine(notice);
    const RepetitionTimes times = repetitionTimesOf(input, volume);
    for (const std::string& note : times.notes) errorLine(input.label + ": " + note);

    HostModel model;
    std::string log;
    bool settingsUnread = false;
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
        HostPaths paths;
        if (!paths.choose(input.folder, volume.sourceName, error)) return fail(result, error);
        HostScenario scenario;
        scenario.pluginsPath = paths.pluginsPath();
        scenario.outputFolder = paths.vtcFolder();
        if (!model.configure(std::move(volume), scenario))
            return fail(result, "there is not enough memory to hold " + input.label + " in the host");
        model.echoMessageBoxes(true);
        const std::string csv = csvNameIn(model, paths.vtcFolder());
        if (!csv.empty() && !sink.claimOnly(csv, error)) return fail(result, error);

        PluginCalls calls;
        if (settings.stage != nullptr) settings.stage("running the plug-in");
        if (!runPlugin(plugin, model, calls, error)) return fail(result, error);
        if (interruptedBy() != 0) return false;
        if (model.faulted()) return fail(result, "the host ran out of memory while recording the plug-in's calls");
        if (settings.stage != nullptr) settings.stage("writing the outputs");
        // What the plug-in used: the file's settings only when its log shows that it read them.
        RunSettings used = settings;
        if (settings.haveSettings && !pluginReadSettingsFile(model.logLines(), paths.parameterFilePath())) {
            used.inForce = defaultQualitySettings();
            settingsUnread = true;
        }
        ProductRequest request = productRequestOf(input, used, result, calls, report, model, times, workers.set);
        request.metricsMask = metricsMask;
        request.maskUsed = maskUsed;
        request.globalSignal = std::move(leadingSignal);
        request.loadSums = &sums;  // stale once volumes were dropped: the pass then sums again
        if (!writeInputProducts(model, request, sink, result.products, error) ||
            !writeHostRecords(model, sink, error) || !writeDetrendedMap(model, sink, result.products, error))
            return fail(result, error);
        noteOutcome(model, calls, csv, result);
        if (!writeRunMetrics(model, input, used, headerVolumes, digest, folder, sink, result, error))
            return fail(result, error);
        result.written = folder.claims();
        const ReportFacts facts{&input, &used, &result, folder.claims()};
        if (!writeInputReport(facts, sink, error)) return fail(result, error);
        if (!input.record.empty()) {
            InputResult kept = result;
            kept.haveRecords = true;
            if (!sink.write(kResultRecordName, encodeJobRecord(kept), error)) return fail(result, error);
        }
        // Last: a folder without it is not a finished run.
        const std::string results =
            inputResultsText(model, result, input.path, calls.executed,
                             productFieldsJson(result.products) + settingsWarningsJson(settings.settingsWarnings));
        if (!sink.write("results.json", results, error)) return fail(result, error);
        // A signal that came while the folder was written puts the earlier one back.
        if (interruptedBy() != 0) return false;
        result.written = folder.claims();
        if (!folder.commit(error)) return fail(result, error);
        result.haveRecords = true;
        log = logTabText(model);
    }
    std::fwrite(log.data(), 1, log.size(), stdout);
    std::fflush(stdout);
    for (const std::string& note : result.products.notes) errorLine(note);
    if (settingsUnread) errorLine("the plug-in did not read the settings file (its log says why): it used its defaults");
    if (result.status == InputStatus::failed && !result.products.shortfall.empty())
        errorLine(result.products.shortfall);
    return true;
}
