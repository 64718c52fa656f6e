// `qualmira run`: its usage and the run over every input.
#include "command/run_command.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "command/dataset_inputs.h"
#include "command/group_table.h"
#include "command/user_file.h"
#include "command/input_run.h"
#include "command/out_files.h"
#include "command/parallel_inputs.h"
#include "command/interruption.h"
#include "command/load_progress.h"
#include "command/out_index.h"
#include "command/pages/index_page.h"
#include "command/out_lock.h"
#include "command/output_folder.h"
#include "command/settings_in_force.h"
#include "command/user_paths.h"
#include "standin/plugin_library.h"

namespace {

// Carries out one run of the command, from parsed options to exit status. runQualmira turns the
// options into settings, gathers the inputs, prepares and locks the output folder, gives each
// input its own folder and opens the plug-in; reasons to refuse collected along the way are
// printed together and end the run with status 2. What passes these checks goes to runEach, which
// runs the inputs in turn or in parallel and, for several inputs, writes the pages that cover them
// all. The inputs and their names travel as two parallel vectors, so both must grow together.
constexpr std::int64_t kInt32Max = INT32_MAX;
// Inputs at once: by default what ran fastest on eight 96 x 96 x 60 x 400 files (bench/run_table).
constexpr int kDefaultJobs = 4;
constexpr int kMaxJobs = 64;
// A settings file is a few lines; anything much larger is not one.
constexpr std::size_t kSettingsLimit = 1 << 20;

// Goes to stderr, so stdout keeps the results alone. planFolders also uses it for recovery notes,
// so a line from here does not by itself mean that the run fails.
void errorLine(const std::string& message) { std::fprintf(stderr, "qualmira run: %s\n", message.c_str()); }

// The plug-in beside the command: installed in lib/qualmira, or in the build folder above bin/.
std::string findPlugin() {
    // The link names the running executable itself, so the search depends neither on the working
    // directory nor on a symbolic link through which the command was started.
    std::error_code failed;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return {};
    // The installed place is tried first. For a program at /opt/q/bin/qualmira the candidates are
    // /opt/q/lib/qualmira/Qualmira.so and then /opt/q/Qualmira.so, once lexically_normal has
    // folded the ".." away.
    for (const char* relative : {"../lib/qualmira/Qualmira.so", "../Qualmira.so"}) {
        std::filesystem::path candidate = (self.parent_path() / relative).lexically_normal();
        if (std::filesystem::is_regular_file(candidate, failed)) return candidate.string();
    }
    return {};
}

// Makes --out and proves it writable; empty, or why not (naming it as the user gave it).
std::string prepareOutRoot(const std::string& out, const std::string& given) {
    // stat follows links, so a link to a folder is accepted here. It fails for a dangling link
    // just as for a missing path; the lstat below tells the two apart, and a path that is merely
    // missing goes on to be created.
    struct stat info;
    if (::stat(out.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return "cannot use the output folder " + given + ": it is a file";
    } else if (::lstat(out.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        return "cannot use the output folder " + given + ": it is a symbolic link to nothing";
    }
    std::error_code failed;
    // Makes missing parents as well and reports no error for a folder that already exists, so a
    // first run and a repeated one take the same path.
    std::filesystem::create_directories(std::filesystem::u8path(out), failed);
    if (failed) return "cannot write into the output folder " + given + ": " + failed.message();
    // Creating a real file is the test, since permission bits alone would not reveal a read-only
    // file system. mkstemp overwrites the six X in place, hence the writable &probe[0], and the
    // file is removed at once.
    std::string probe = out + "/.qualmira-probe-XXXXXX";
    int fd = ::mkstemp(&probe[0]);
    if (fd < 0) return "cannot write into the output folder " + given + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Each input's folder, named after it (a second input of the same name gets -2, and so on), with
// what an interrupted run left recovered; the reasons none of them can be written, if any.
std::vector<std::string> planFolders(std::vector<PlannedInput>& inputs, const std::vector<std::string>& names,
                                     const std::string& out, const std::string& given) {
    // Problems are collected over all the inputs instead of stopping at the first, so the user can
    // mend them in one go. An empty result means the run may go ahead.
    std::vector<std::string> errors;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string name = names[i];
        // Names a, a, a become a, a-2, a-3. The set holds the names handed out, not those asked
        // for, so with a, a, a-2 the second input takes a-2 and the third becomes a-2-2.
        for (int n = 2; taken.count(name) != 0; ++n) name = names[i] + "-" + std::to_string(n);
        taken.insert(name);
        inputs[i].folder = out + "/" + name;
        inputs[i].out = out;
        const std::string shown = shownPath(inputs[i].folder);
        std::string parent;
        // A name may contain slashes when it comes from a dataset folder, so there can be folders
        // between --out and this one; they are checked before the folder itself is looked at.
        std::string problem = parentProblem(out, inputs[i].folder, parent);
        if (!problem.empty()) {
            errors.push_back("cannot use the output folder " + shownPath(parent) + ": " + problem);
            continue;
        }
        std::string note, error;
        // Recovery has to come before checkFolder, which must judge the folder as it stands after
        // being put back, not the leftovers of a run that was cut short.
        if (!recoverFolder(inputs[i].folder, note, error)) {
            errors.push_back(error);
            continue;
        }
        if (!note.empty()) errorLine(shown + ": " + note);
        FolderCheck check = checkFolder(inputs[i].folder);
        if (check.state == FolderState::notFolder) errors.push_back("cannot use the output folder " + shown + ": " + check.why);
        if (check.state == FolderState::foreign) errors.push_back(shown + " " + check.why);
    }
    // A copy of --out's own files that a run cut short left goes, whatever this run writes.
    recoverOutFiles(out);
    // Matters for several inputs alone, because a single input writes neither group.tsv nor
    // index.html.
    const bool earlierIndex = inputs.size() > 1 && holdsEarlierIndex(out);
    if (inputs.size() > 1) {
        for (const char* name : {kGroupTableName, kIndexName}) {
            std::string problem = outFileProblem(out, given, name);
            // An index recognised as an earlier one is let through here and taken on at the end by
            // listOutFile; the group table has no such exception. The std::string makes this a
            // comparison of text, not of pointers.
            if (!problem.empty() && !(earlierIndex && std::string(name) == kIndexName)) errors.push_back(problem);
        }
    }
    // Inputs are read one after the other: none may lie in a folder that an input replaces.
    for (const PlannedInput& input : inputs) {
        // Needs the folders of all the inputs, hence a second pass: a later input's folder may
        // hold an earlier input. An input is compared with its own folder too. The phantom has an
        // empty path and is skipped, and the break keeps it to one message per input.
        for (const PlannedInput& other : inputs) {
            if (input.path.empty() || !liesInside(input.path, other.folder)) continue;
            errors.push_back("cannot run on " + input.label + ": it lies inside " + shownPath(other.folder) +
                             ", which this run replaces; move it elsewhere or choose another --out");
            break;
        }
    }
    // Taken on as the command's own only by a run that goes ahead.
    std::string error;
    if (errors.empty() && earlierIndex && !listOutFile(out, given, kIndexName, error)) errors.push_back(error);
    return errors;
}

}  // namespace

// The option names here are the keys that settingsOf, gatherInputs and runQualmira look up, so a
// rename must be made in both places. The bounds matter as well: they are the ranges that the
// later casts to 32-bit integers count on, and the four sizes of --phantom are what settingsOf
// indexes.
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
        "DVARS), the maps (maps/<index>.nii.gz, float32 with the input's geometry; maps.json names them),\n"
        "quicklook.png, report.html (the run on one page), log.txt, transcript.jsonl and results.json; with\n"
        "several inputs --out also gets group.tsv (one row per input) and index.html, which lists them. An\n"
        "earlier folder of the same name is replaced once the new one is complete; a folder or file this\n"
        "command did not write is never touched.";
    u.argumentName = "FILE";
    u.argumentHelp = "4-D NIfTI files or dataset folders; none: the synthetic phantom";
    u.options = {
        textOption("out", "DIR", "folder for the output folders (default ./qualmira-out)"),
        integerOption("drop-volumes", "N", 0, kInt32Max,
                      "drop the first N volumes of every input (non-steady-state volumes) before the run"),
        flagOption("mean-sd", "also write the temporal mean and standard deviation maps "
                              "(temporal_mean.nii.gz, temporal_sd.nii.gz)"),
        flagOption("no-quicklook", "do not draw quicklook.png"),
        integerOption("jobs", "N", 1, kMaxJobs,
                      "run N inputs at once, each in a process of its own (default " + std::to_string(kDefaultJobs) +
                          "; loading a file takes one core, the plug-in all it gets)"),
        flagOption("round", "round real values to the nearest whole number (halves to the even one) instead of "
                            "refusing a file whose values are not whole; a value outside the 16-bit range or not a "
                            "finite number is refused all the same"),
        fractionOption("censor-above", "FRACTION",
                       "also write <name>_censor.1D, one line per volume: 0 (censor) where the volume's outlier "
                       "fraction (outliers / voxels with temporal mean above 100) is above FRACTION, else 1"),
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

namespace {

// The run's settings from the command line; false with `error` set when they do not go together.
bool settingsOf(const CommandLine& line, RunSettings& settings, std::string& error) {
    // Empty when --phantom is not given; settings.phantom then keeps the value RunSettings starts
    // with.
    std::vector<std::int64_t> size = line.integers("phantom");
    if (!size.empty()) {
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
    settings.quicklook = !line.given("no-quicklook");
    settings.round = line.given("round");
    // Kept apart from the threshold because the fallback of 0.0 below could not be told from a
    // threshold of 0 that was asked for.
    settings.censor = line.given("censor-above");
    settings.censorAbove = line.fraction("censor-above", 0.0);
    settings.progress = progressTerminal();
    // The size is checked only when the phantom will run, and that includes the default size. With
    // input files the result is true and `error` stays untouched.
    return !line.arguments().empty() ||
           checkPhantomSize(settings.phantom, "--phantom " + phantomSizeText(settings.phantom), error);
}

// The inputs in order, each checked, and the settings file read; the reasons the run cannot start.
std::vector<std::string> gatherInputs(const CommandLine& line, RunSettings& settings,
                                      std::vector<PlannedInput>& inputs, std::vector<std::string>& names) {
    // An input with a problem is still added, so inputs and names stay in step; the caller stops
    // on a non-empty list before planning any folder.
    std::vector<std::string> errors;
    for (const std::string& file : line.arguments()) {
        if (isFolder(file)) {
            std::vector<DatasetInput> found;
            std::string error;
            if (!findDatasetInputs(file, found, error)) errors.push_back(error);
            for (const DatasetInput& input : found) {
                // The fields are the label shown to the user, the absolute path to read, and the
                // folder and output root, both left blank until planFolders fills them in.
                inputs.push_back(PlannedInput{input.path, absolutePath(input.path), "", ""});
                // The subfolder becomes part of the name, so a subfolder sub-01/ses-1 and a file
                // named x give sub-01/ses-1/x, which planFolders turns into nested folders under
                // --out.
                names.push_back(input.subfolder + "/" + inputName(input.path));
            }
            continue;
        }
        std::string problem = inputFileProblem(file, "");
        if (!problem.empty()) errors.push_back(problem);
        inputs.push_back(PlannedInput{file, absolutePath(file), "", ""});
        names.push_back(inputName(file));
    }
    if (inputs.empty()) {
        // The empty path is what marks the phantom: planFolders leaves it out of the overlap test
        // and printInput describes it by size and seed.
        inputs.push_back(PlannedInput{"phantom", "", "", ""});
        names.push_back("phantom");
    }
    std::string error;
    if (line.given("settings")) {
        // The bytes are read here once and kept in the settings, with 1 << 20 (1048576) passed as
        // the limit, so an unreadable file stops the run before the output folder is made.
        settings.haveSettings = readBoundedFile(line.text("settings"), kSettingsLimit, "the settings file ",
                                                settings.settingsBytes, error);
        if (!settings.haveSettings) errors.push_back(error);
    }
    settings.inForce = settingsInForce(settings.haveSettings, settings.settingsBytes);
    return errors;
}

// Writes `name` into --out whole; false when a signal came meanwhile (the earlier file is then as
// it was). `written` is false when it could not be written (said in a line).
bool writeOutPage(const std::string& out, const char* name, const std::string& text, bool& written) {
    // Made before the signal is checked and alive until the function returns, so the check and the
    // write both lie within its scope; the reverse order would leave a gap between them.
    ChangingOutputs changing;
    if (interruptedBy() != 0) return false;
    std::string error;
    written = writeOutFile(out, shownPath(out), name, text, error);
    if (!written) errorLine(error);
    return true;
}

// group.tsv, when some input has a folder to describe, and index.html; false when a signal came
// meanwhile. `written` is false when one of them could not be written.
bool writeOutPages(const std::vector<InputResult>& results, const std::string& out, bool& written) {
    // Both flags start true so that a table skipped for want of records does not count as a failed
    // write.
    bool any = false, table = true, index = true;
    for (const InputResult& r : results) any = any || r.haveRecords;
    if (any && !writeOutPage(out, kGroupTableName, groupTableText(results), table)) return false;
    std::printf("Output folders under %s/ (the table above also in %s)\n", shownPath(out).c_str(),
                shownPath(out + "/" + kGroupTableName).c_str());
    // Reached even when the table could not be written: the two pages fail independently, and a
    // false return is kept for a signal.
    if (!writeOutPage(out, kIndexName, outIndexHtml(results), index)) return false;
    if (index) std::printf("Their index: %s\n", shownPath(out + "/" + kIndexName).c_str());
    written = table && index;
    return true;
}

// What the user reads of one input: where it goes before the run, what it gave after.
void printInput(const PlannedInput& input, const InputResult* result, const RunSettings& settings, bool single) {
    // A null result means that the input is about to run. The flush makes the line visible before
    // what may be a long wait, even when stdout is a pipe and therefore buffered.
    if (result == nullptr) {
        const std::string what = input.path.empty() ? "the synthetic phantom " + phantomSizeText(settings.phantom) +
                                                          " (seed " + std::to_string(settings.seed) + ")"
                                                    : input.label;
        std::printf("== Qualmira on %s -> %s\n", what.c_str(), shownPath(input.folder).c_str());
        std::fflush(stdout);
        return;
    }
    const InputResult& r = *result;
    // An input without records gets just the blank line that separates it from the next one.
    if (r.haveRecords) {
        printOutputs(r);
        if (r.phantom) printPhantomSpikes(r.spikes);
        // With several inputs the summary table printed by runEach takes the place of this one.
        if (single) printSingleSummary(r);
        printCensoring(r);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Runs every input, in turn or `jobs` at a time, and reports each; the exit status.
int runEach(const std::vector<PlannedInput>& inputs, const RunSettings& settings, const PluginLibrary& plugin,
            const std::string& out, int jobs) {
    // Sized up front so that results[i] belongs to inputs[i]; the table and the pages then list
    // the inputs in the order given.
    std::vector<InputResult> results(inputs.size());
    const bool single = inputs.size() == 1;
    bool pagesWritten = true;
    if (jobs > 1 && !single) {
        // Holds settings by reference, which is enough because it is used during the runInParallel
        // call below. The last argument is false since this branch excludes a single input.
        const InputPrinter print = [&settings](const PlannedInput& input, const InputResult* result) {
            printInput(input, result, settings, false);
        };
        const int signal = runInParallel(inputs, settings, plugin, jobs, print, results);
        if (signal != 0) {
            errorLine("interrupted");
            return 128 + signal;
        }
    }
    // The condition in brackets does not change during the loop, so after a parallel run the body
    // is never entered. A single input comes through here whatever --jobs says.
    for (std::size_t i = 0; i < inputs.size() && (jobs <= 1 || single); ++i) {
        printInput(inputs[i], nullptr, settings, single);
        if (!runInput(inputs[i], settings, plugin, results[i]) || interruptedBy() != 0) {
            // A signal can arrive after the input has finished; haveRecords then shows that there
            // is a result, and the message does not claim that it was lost.
            if (!results[i].haveRecords) errorLine("interrupted; nothing of " + inputs[i].label + " was kept");
            else errorLine("interrupted");
            // The usual shell convention: SIGINT, number 2, gives 130 and SIGTERM, number 15,
            // gives 143.
            return 128 + interruptedBy();
        }
        printInput(inputs[i], &results[i], settings, single);
    }
    if (inputs.size() > 1) {
        printSummaryTable(results, settings.dropVolumes);
        // The second test catches a signal that arrives once the last page has been written, so
        // such a run still reports the interruption.
        if (!writeOutPages(results, out, pagesWritten) || interruptedBy() != 0) return 128 + interruptedBy();
    }
    // The worst outcome wins, whatever the order of the inputs: failed then error goes from 1 to
    // 2, while error then failed stays at 2. A page that could not be written starts the status at
    // 2.
    int status = pagesWritten ? 0 : 2;
    for (const InputResult& r : results) {
        if (r.status == InputStatus::error) status = 2;
        if (r.status == InputStatus::failed && status == 0) status = 1;
    }
    return status;
}

}  // namespace

int runQualmira(const CommandLine& line) {
    RunSettings settings;
    std::string error;
    if (!settingsOf(line, settings, error)) {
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
    std::vector<std::string> errors = gatherInputs(line, settings, inputs, names);
    // `given` is kept for messages, so the user sees the path as typed; the work is done with the
    // absolute one.
    const std::string given = line.text("out", "qualmira-out");
    const std::string out = absolutePath(given);
    // Declared at function level so that it outlives the whole run, runEach included; in a
    // narrower scope it would be destroyed before the outputs are written.
    OutLock lock;
    if (errors.empty()) {
        // The folder must exist before it can be locked, and the lock must be held before
        // planFolders, which recovers leftovers and so changes what lies inside. None of this
        // starts if gathering the inputs found a problem.
        std::string problem = prepareOutRoot(out, given);
        if (problem.empty()) lock.acquire(out, given, problem);
        if (!problem.empty()) errors.push_back(problem);
    }
    if (errors.empty()) errors = planFolders(inputs, names, out, given);
    PluginLibrary plugin;
    // Opened last, and only when nothing else stands in the way, so the plug-in is not loaded for
    // a run that will be refused.
    if (errors.empty() && !plugin.open(pluginPath, error)) errors.push_back(error);
    for (const std::string& e : errors) errorLine(e);
    if (!errors.empty()) return 2;
    // Fits an int because the option is declared with a range of 1 to kMaxJobs.
    const int jobs = int(line.integer("jobs", kDefaultJobs));
    return runEach(inputs, settings, plugin, out, jobs);
}
