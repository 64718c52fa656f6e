// `qualmira run`: its usage, then the run: settings and inputs checked, --out and its folders
// planned, and every input run.
#include "command/run_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "command/folders/folder_plan.h"
#include "command/folders/run_lease.h"
#include "command/inputs/dataset_inputs.h"
#include "command/inputs/gather_inputs.h"
#include "command/inputs/user_paths.h"
#include "command/runs/input_run.h"
#include "command/runs/plugin_location.h"
#include "command/runs/run_inputs.h"
#include "command/terminal/command_name.h"
#include "command/terminal/load_progress.h"
#include "hostlib/plugin_library.h"
#include "platform/worker_threads.h"

namespace {

// The upper bound given to the options whose values runSettingsOf casts to 32-bit types:
// --drop-volumes, --seed and the four numbers of --phantom. A larger bound would let those casts
// change a value.
constexpr std::int64_t kInt32Max = INT32_MAX;
// Shared by --jobs and defaultJobs, so the default cannot exceed what the option accepts.
constexpr int kMaxJobs = 64;

}  // namespace

// Adding 1 before the integer division rounds up: 15 processors give 8, and a single one still
// gives 1. From 127 processors on the result stays at 64.
int defaultJobs() { return std::min(kMaxJobs, (availableProcessorCount() + 1) / 2); }

// The option names declared here, without their dashes, are the keys by which runSettingsOf and
// runQualmira look values up in the CommandLine. Renaming one here alone would break its lookup
// there.
Usage runUsage() {
    Usage u;
    u.program = "qualmira run";
    u.synopsis = "[options] [FILE.nii[.gz] | FOLDER ...]";
    u.description =
        "Runs Qualmira inside the stand-in host Sulcora: on the built-in synthetic phantom when no\n"
        "FILE is given, otherwise on each 4-D NIfTI file (.nii or .nii.gz); a FOLDER stands for every\n"
        "sub-*/[ses-*/]func/*_bold.nii[.gz] in it. Each input gets its own folder under --out, named after\n"
        "it (below its subject and session for a FOLDER's), holding the plug-in's CSV file (outliers and\n"
        "spikes per volume), <name>_volumes.tsv (per volume: outliers, spikes, outlier fraction, mean signal,\n"
        "DVARS), <name>_slices.tsv (outliers per volume and slice), the maps (maps/tsnr.nii.gz,\n"
        "maps/outliers_max_z.nii.gz, maps/autocorrelation.nii.gz: float32 with the input's geometry; maps.json\n"
        "names them), maps/tsnr_detrended.nii.gz (TSNR after removing each voxel's slow trend),\n"
        "<stem>_bold.json (the image-quality metrics: tsnr, aor, dvars_*, gcor, dummy_trs, ...), quicklook.png,\n"
        "report.html (the run on one page), log.txt, transcript.jsonl and results.json; with several inputs\n"
        "--out also gets group.tsv (one row per input), group_bold.tsv (every run's metrics),\n"
        "dataset_description.json and index.html, the group report. Beside each TSV file a JSON file describes\n"
        "its columns. An earlier folder of the same name is replaced once the new one is complete; a folder or\n"
        "file this command did not write is never touched.";
    u.argumentName = "FILE";
    u.argumentHelp = "4-D NIfTI files or dataset folders; none: the synthetic phantom";
    // Most defaults named in these help texts are only prose. The values that count are the
    // fallbacks passed where the options are read, such as 2 for detrend and qualmira-out for out,
    // so the two have to change together. The phantom's size and seed are put into the text from
    // their constants.
    u.options = {
        textOption("out", "DIR", "folder for the output folders (default ./qualmira-out)"),
        integerOption("drop-volumes", "N", 0, kInt32Max,
                      "drop the first N volumes of every input (non-steady-state volumes) before the run"),
        flagOption("mean-sd", "also write the temporal mean and standard deviation maps "
                              "(temporal_mean.nii.gz, temporal_sd.nii.gz)"),
        flagOption("no-quicklook", "do not draw quicklook.png"),
        integerOption("jobs", "N", 1, kMaxJobs,
                      "run N inputs at once, each in a process of its own (default half the processors, rounded up)"),
        flagOption("round", "round real values to the nearest whole number (halves to the even one) instead of "
                            "refusing a file whose values are not whole; a value outside the 16-bit range or not a "
                            "finite number is refused all the same"),
        flagOption("no-scaling", "hand the plug-in a file's stored values; by default a file that sets a scaling "
                                 "(scl_slope, scl_inter) gives its physical values, slope x stored + intercept, "
                                 "rounded to whole numbers for integer data"),
        fractionOption("censor-above", "FRACTION",
                       "also write <name>_censor.1D, one line per volume: 0 (censor) where the volume's outlier "
                       "fraction (outliers / voxels with temporal mean above 100) is above FRACTION, else 1"),
        integerOption("detrend", "ORDER", 1, 3,
                      "the order of the Legendre polynomials removed from each voxel's series before "
                      "maps/tsnr_detrended.nii.gz is computed (default 2)"),
        textOption("mask", "FILE", "the mask of the image-quality metrics for every input: a 3-D NIfTI file on the "
                                   "input's grid, its voxels that are not 0 (default: the voxels with temporal mean "
                                   "above 100)"),
        textOption("masks-from", "DIR", "for each input, the mask of its metrics from a derivatives folder: the "
                                        "*_desc-brain_mask.nii.gz of the same subject, session, task and run on its "
                                        "grid (an input without one: the default mask)"),
        textOption("settings", "FILE", "settings file, copied into the host's plug-in folder as Qualmira.ini "
                                       "(default: none, the plug-in's defaults)"),
        integersOption("phantom", "NXxNYxNZxNT", 'x', 4, 1, kInt32Max,
                       "size of the synthetic phantom (default " + phantomSizeText(kDefaultPhantomSize) + ")"),
        integerOption("seed", "N", 0, kInt32Max,
                      "the phantom's seed (default " + std::to_string(kDefaultPhantomSeed) + ")"),
    };
    u.epilog =
        "exit status: 0 every run completed, 1 a run did not complete (see its log.txt),\n"
        "2 an error to act on (missing file, not 4-D, unsupported datatype, output folder not writable),\n"
        "128 + the signal when interrupted (the output folder being written is put back as it was).";
    return u;
}

// Fills settings step by step and stops at the first problem, so after false it is partly filled
// and must not be used for a run. Checks that need only the command line come before the mask file
// or folder is touched, except for the phantom's size, which is checked last.
bool runSettingsOf(const CommandLine& line, RunSettings& settings, std::string& error) {
    // An empty list means that --phantom was not given, and settings.phantom then stays as it
    // came. The indexing below relies on the option being declared with four numbers.
    std::vector<std::int64_t> size = line.integers("phantom");
    if (!size.empty()) {
        // The phantom is used only when no FILE is given, so a size beside one is refused instead
        // of being silently ignored. --seed has no such check here.
        if (!line.arguments().empty()) {
            error = "--phantom is for a run without input files";
            return false;
        }
        settings.phantom = PhantomSize{std::int32_t(size[0]), std::int32_t(size[1]), std::int32_t(size[2]),
                                       std::int32_t(size[3])};
    }
    settings.seed = std::uint32_t(line.integer("seed", kDefaultPhantomSeed));
    settings.dropVolumes = std::int32_t(line.integer("drop-volumes", 0));
    settings.temporalMaps = line.given("mean-sd");
    // The two options that begin with no- are stored inverted: quicklook and scaling are on unless
    // the user turns them off.
    settings.quicklook = !line.given("no-quicklook");
    settings.round = line.given("round");
    settings.scaling = !line.given("no-scaling");
    // Kept apart from the threshold because the fallback 0.0 is also a meaningful fraction: it
    // would censor every volume with at least one outlier.
    settings.censor = line.given("censor-above");
    settings.censorAbove = line.fraction("censor-above", 0.0);
    settings.detrendOrder = int(line.integer("detrend", 2));
    settings.progress = progressTerminal();
    // Tested before either path is looked at, so the conflict is reported whether or not the file
    // and the folder exist.
    if (line.given("mask") && line.given("masks-from")) {
        error = "--mask and --masks-from do not go together: give one mask for every input, or a folder to find each one's in";
        return false;
    }
    if (line.given("mask")) {
        // Set before the file is read, so it does not tell whether the read succeeded; only the
        // return value does.
        settings.haveMask = true;
        if (!readMaskFile(absolutePath(line.text("mask", "")), settings.mask, error)) return false;
    }
    if (line.given("masks-from")) {
        // The absolute path is what the run keeps; the message below quotes the folder as the user
        // typed it.
        settings.masksFrom = absolutePath(line.text("masks-from", ""));
        if (!isFolder(settings.masksFrom)) {
            error = "--masks-from " + line.text("masks-from", "") + " is not a folder";
            return false;
        }
    }
    // With input files the phantom is not used and its size is not checked. Without them the
    // default size goes through the same check as one given with --phantom.
    return !line.arguments().empty() ||
           checkPhantomSize(settings.phantom, "--phantom " + phantomSizeText(settings.phantom), error);
}

// Works in stages, each entered only while errors is empty: inputs gathered, --out prepared,
// folders named and leased, folders planned, plug-in opened. A failure in any of them ends in
// status 2 before an input is run; every other status comes from runInputs.
int runQualmira(const CommandLine& line) {
    RunSettings settings;
    std::string error;
    if (!runSettingsOf(line, settings, error)) {
        errorLine(error);
        return 2;
    }
    const std::string pluginPath = findPlugin();
    if (pluginPath.empty()) {
        errorLine("the plug-in Qualmira.so is not beside this program; ./qualmira run builds it");
        return 2;
    }
    // Everything that can be checked cheaply is checked, and every input the run reads but the
    // data themselves is read, before anything is written.
    std::vector<PlannedInput> inputs;
    std::vector<std::string> names;
    // Returns a list, so several bad inputs can be reported in one go. It is also handed settings,
    // and has to come before settings.inForce and settings.settingsWarnings are read below, which
    // runSettingsOf does not set.
    std::vector<std::string> errors = gatherInputs(line, settings, inputs, names);
    // The folder as the user wrote it, for messages; out is the absolute form used for the work
    // itself.
    const std::string given = line.text("out", "qualmira-out");
    const std::string out = absolutePath(given);
    // Each folder is leased for the whole run, --out's own files only while they are looked at or
    // written: a run waits only for another that writes one of its folders.
    std::vector<RunLease> leases;
    // Not part of leases, because it is given up before the run, while leases stays in scope until
    // runInputs has returned.
    RunLease outLease;
    if (errors.empty()) {
        std::string problem = prepareOutRoot(out, given);
        if (!problem.empty()) errors.push_back(problem);
    }
    if (errors.empty()) {
        // Has to come before leasing: leaseFolders gets the inputs but neither names nor out.
        nameFolders(inputs, names, out);
        // The inputs' folders are leased first, and the lease on --out's own files is waited for
        // only once that has succeeded. Both calls report through the same error, and the short
        // circuit keeps the first one's message.
        if (!leaseFolders(inputs, leases, error) ||
            !waitForLease(outLeasePathOf(out), "another run's files in " + given, 0, outLease, error))
            errors.push_back(error);
    }
    // Done while outLease is held, so that another run that takes the same lease does not change
    // --out's own files during the planning.
    if (errors.empty()) errors = planFolders(inputs, names, out, given, settings.inForce.outliersToCsv);
    // Reached on failure too, even when the lease was never taken, so release has to accept a
    // lease that is not held. Releasing before the run lets another run with different folders
    // under the same --out go ahead.
    outLease.release();
    PluginLibrary plugin;
    // Left until the folders are planned, so an earlier error is reported without loading the
    // plug-in. The library stays in scope until runInputs has returned.
    if (errors.empty() && !plugin.open(pluginPath, error)) errors.push_back(error);
    // The messages all come from one stage, since a later one is not entered once the list holds
    // something.
    for (const std::string& e : errors) errorLine(e);
    if (!errors.empty()) return 2;
    // Before the run, so that a surprise in the settings file is read before the logs.
    for (const std::string& warning : settings.settingsWarnings) errorLine("warning: " + warning);
    const int jobs = int(line.integer("jobs", defaultJobs()));
    return runInputs(inputs, settings, plugin, out, jobs);
}
