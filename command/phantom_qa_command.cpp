// `qualmira phantom-qa`: each file measured into a folder of its own below --out, then the history
// rebuilt from every scan there.
#include "command/phantom_qa_command.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "command/folders/folder_plan.h"
#include "command/folders/out_files.h"
#include "command/folders/run_lease.h"
#include "command/inputs/user_file.h"
#include "command/inputs/user_paths.h"
#include "command/measures/phantom_scan.h"
#include "command/products/phantom_folder.h"
#include "command/products/data_dictionary.h"
#include "command/products/phantom_history.h"
#include "command/runs/interruption.h"
#include "command/terminal/command_name.h"
#include "common/decimal_text.h"
#include "common/name_endings.h"
#include "nifti/nifti_format.h"

namespace {

// Measures phantom scans one after another into folders named after their files, then rebuilds the
// history over every scan gathered in the output folder. runPhantomQa drives it: checkFiles vets
// the inputs, the output folder is prepared and leased, and only when no error is left does
// measuring start. A scan that fails raises the exit status but does not stop the rest, while an
// interruption ends the run at the next check. writeHistory comes last because it reads back the
// folders written before it.
constexpr std::int64_t kInt32Max = INT32_MAX;
constexpr int kDefaultRoi = 21;
constexpr int kMaxRoi = 1024;
constexpr int kDefaultDrop = 2;  // the protocol's

// Judges by the ending alone, in either case of letters; the content is first looked at when the
// scan is measured.
bool niftiName(const std::string& path) {
    for (const char* ending : kNiftiEndings)
        if (endsWithNoCase(path, ending)) return true;
    return false;
}

// The files, checked before anything is written: readable, NIfTI by name, one folder each.
std::vector<std::string> checkFiles(const CommandLine& line, std::vector<std::string>& paths,
                                    std::vector<std::string>& names) {
    // Errors are gathered, not returned at the first, so one run reports every bad file. `paths`
    // and `names` grow together and share an index, which the measuring loop relies on.
    std::vector<std::string> errors;
    std::set<std::string> taken;
    if (line.arguments().empty()) errors.push_back("give the phantom scans to measure (FILE.nii[.gz] ...)");
    for (const std::string& file : line.arguments()) {
        std::string problem = inputFileProblem(file, "");
        if (problem.empty() && !niftiName(file))
            problem = "cannot run on " + file + ": it is not a NIfTI file (.nii, .nii.gz, .hdr or .img)";
        if (!problem.empty()) {
            errors.push_back(problem);
            continue;
        }
        // Two inputs such as a/run.nii and b/run.nii give the same stem and would write into one
        // folder, the second replacing the first.
        const std::string name = niftiStem(fileNameOf(file));
        if (!taken.insert(name).second)
            errors.push_back("cannot run on " + file + ": another file of this run is named " + name +
                             " as well, and each scan's folder is named after its file");
        paths.push_back(absolutePath(file));
        names.push_back(name);
    }
    return errors;
}

void printScan(const PhantomScan& scan, const std::string& folder) {
    const PhantomMeasures& m = scan.measures;
    std::printf("%s: SFNR %s, SNR %s, fluctuation %s %%, drift %s %%, RDC %s (%d volumes, slice %d, ROI %dx%d at %d, %d)"
                "\n  -> %s\n",
                scan.name.c_str(), fixedDecimal(m.roiSfnr, 1).c_str(), fixedDecimal(m.snr, 1).c_str(),
                fixedDecimal(m.percentFluctuation, 4).c_str(), fixedDecimal(m.drift, 4).c_str(),
                fixedDecimal(m.rdc, 2).c_str(), scan.geometry.nt, scan.slice, m.roiWidth, m.roiWidth, m.centreX,
                m.centreY, shownPath(folder + "/" + kPhantomPageName).c_str());
    // Flushed so that each scan's result shows when it is done, even where stdout is a pipe and
    // buffered in blocks.
    std::fflush(stdout);
}

// phantom_qa.tsv and index.html from every scan in --out, once it holds several. False when a
// file could not be written (said in a line).
bool writeHistory(const std::string& out, const std::string& given) {
    std::vector<std::string> skipped;
    std::vector<PhantomHistoryRow> rows = gatherPhantomHistory(out, skipped);
    // Reported here only: runPhantomQa gathers the history once before measuring as well and drops
    // its own list, so that a skipped folder is not named twice.
    for (const std::string& line : skipped) errorLine(line);
    // A single scan has no history to show; that counts as success, and no history file is
    // written.
    if (rows.size() < 2) return true;
    std::string order, error;
    orderPhantomHistory(rows, order);
    ChangingOutputs changing;
    // Returning true here does not hide the interruption: runPhantomQa asks interruptedBy again
    // and turns it into the exit status.
    if (interruptedBy() != 0) return true;
    const std::string history = phantomHistoryTsv(rows);
    // The chain stops at the first file that fails, so `error` tells of that one and the later
    // files are not tried. The dictionary takes its columns from the header of the table just
    // built, which keeps the two in step.
    const bool written = writeOutFile(out, given, kPhantomHistoryName, history, error) &&
                         writeOutFile(out, given, dictionaryNameOf(kPhantomHistoryName).c_str(),
                                      dataDictionaryText(tsvColumns(history), kPhantomTable), error) &&
                         writeOutFile(out, given, kPhantomIndexName, phantomHistoryIndex(rows, order), error);
    if (!written) {
        errorLine(error);
        return false;
    }
    std::printf("History of %zu scans, %s: %s, %s\n", rows.size(), order.c_str(),
                shownPath(out + "/" + kPhantomHistoryName).c_str(), shownPath(out + "/" + kPhantomIndexName).c_str());
    return true;
}

}  // namespace

Usage phantomQaUsage() {
    Usage u;
    u.program = "qualmira phantom-qa";
    u.synopsis = "[options] FILE.nii[.gz] ...";
    u.description =
        "Measures the stability of the scanner on phantom scans: on each file's central slice (k = nz / 2)\n"
        "the signal, temporal fluctuation noise, SFNR and static spatial noise images, the SNR, the ROI's\n"
        "percent fluctuation, drift and spectrum, and the Weisskoff analysis with its radius of\n"
        "decorrelation. Each file gets a folder of its own under --out (a scan of the same name already\n"
        "there is replaced) holding phantom_qa.json, the images as NIfTI and phantom_qa.html; once --out\n"
        "holds several scans, phantom_qa.tsv (one row per scan, in acquisition order from the sidecar's\n"
        "AcquisitionDateTime or AcquisitionTime, else in the order they were added) and index.html (trend\n"
        "plots of SFNR, SNR, fluctuation, drift and RDC) are rebuilt from every scan in it.";
    u.argumentName = "FILE";
    u.argumentHelp = "4-D NIfTI files of a phantom (.nii, .nii.gz, or a .hdr/.img pair)";
    // The defaults in the help come from the same constants that runPhantomQa falls back on, so a
    // changed constant changes both. The upper limits matter there too, since the values are
    // narrowed to int and int32.
    u.options = {
        textOption("out", "DIR", "folder that gathers the scans (default ./phantom-qa)"),
        integerOption("roi", "N", 1, kMaxRoi,
                      "width of the square ROI in voxels (default " + std::to_string(kDefaultRoi) +
                          "), centred on the signal's centre of mass; the Weisskoff curve goes from 1 to N"),
        integerOption("drop-volumes", "N", 0, kInt32Max,
                      "drop the first N volumes of every file before measuring (default " +
                          std::to_string(kDefaultDrop) + ")"),
    };
    u.epilog =
        "exit status: 0 every scan was measured, 1 a scan could not be measured (too few volumes, no\n"
        "signal), 2 an error to act on (missing file, not 4-D, unsupported datatype, output folder not\n"
        "writable), 128 + the signal when interrupted (the folder being written is put back as it was).";
    return u;
}

int runPhantomQa(const CommandLine& line) {
    std::vector<std::string> paths, names;
    std::vector<std::string> errors = checkFiles(line, paths, names);
    // `given` keeps the folder as the user typed it, for messages; `out` is the absolute form that
    // the file operations use.
    const std::string given = line.text("out", "phantom-qa");
    const std::string out = absolutePath(given);
    const int roi = int(line.integer("roi", kDefaultRoi));
    const std::int32_t drop = std::int32_t(line.integer("drop-volumes", kDefaultDrop));
    // The scans' folders and the history beside them are written under the lease on --out's files.
    RunLease lock;
    if (errors.empty()) {
        std::string problem = prepareOutRoot(out, given);
        if (problem.empty()) waitForLease(outLeasePathOf(out), "another run into " + given + " to finish", 0, lock, problem);
        if (!problem.empty()) errors.push_back(problem);
    }
    // Every scan's folder is tested before the first is measured, so a blocked one is found before
    // any time is spent; the loop ends at the first problem.
    for (std::size_t i = 0; errors.empty() && i < names.size(); ++i) {
        const std::string problem = outputFolderProblem(out, out + "/" + names[i]);
        if (!problem.empty()) errors.push_back(problem);
    }
    recoverOutFiles(out);
    // Held in a named string because the list below keeps only a pointer to its characters.
    const std::string dictionary = dictionaryNameOf(kPhantomHistoryName);
    for (const char* name : {kPhantomHistoryName, dictionary.c_str(), kPhantomIndexName}) {
        if (!errors.empty()) break;
        const std::string problem = outFileProblem(out, given, name);
        if (!problem.empty()) errors.push_back(problem);
    }
    for (const std::string& e : errors) errorLine(e);
    if (!errors.empty()) return 2;

    std::vector<std::string> skipped;
    // Numbers go on from the scans of earlier invocations, which gives an order to scans without
    // an acquisition time.
    std::int64_t next = nextPhantomOrder(gatherPhantomHistory(out, skipped));
    int status = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        PhantomScan scan;
        std::string error;
        if (!measurePhantomScan(paths[i], drop, roi, scan, error)) {
            errorLine(error);
            // A file read whole whose measures cannot be taken, or one that cannot be read at all.
            const bool read = error.compare(0, 15, "cannot measure ") == 0;
            // The exit status hangs on the wording of the message, so changing that prefix in
            // measurePhantomScan changes it as well. max keeps the worst result: a 2 followed by a
            // 1 stays 2.
            status = std::max(status, read ? 1 : 2);
            continue;
        }
        // The number is used up even if writing the folder then fails: with `next` at 5, a failed
        // write leaves 5 unused and the following scan gets 6. Only the order counts, so gaps do
        // no harm.
        scan.added = next++;
        const std::string folder = out + "/" + names[i];
        {
            ChangingOutputs changing;
            // Checked once `changing` exists and before the folder is touched, so an interruption
            // already noted starts no new folder. SIGINT, signal 2, gives 130.
            if (interruptedBy() != 0) return 128 + interruptedBy();
            if (!writePhantomFolder(scan, folder, out, error)) {
                errorLine(error);
                status = 2;
                continue;
            }
        }
        if (interruptedBy() != 0) return 128 + interruptedBy();
        printScan(scan, folder);
    }
    // Runs even when some scans failed, as those that succeeded, now or in earlier runs, still
    // belong in the history. An interruption then outranks whatever status was reached.
    if (!writeHistory(out, given)) status = 2;
    return interruptedBy() != 0 ? 128 + interruptedBy() : status;
}
