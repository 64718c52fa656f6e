// What a run folder was made from.
#include "command/datasets/run_record.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "command/datasets/dataset_plan.h"
#include "command/datasets/gzip_trailer.h"
#include "command/folders/output_folder.h"
#include "command/inputs/user_file.h"
#include "command/inputs/user_paths.h"
#include "command/measures/metric_masks.h"
#include "common/name_endings.h"
#include "common/sha256.h"

namespace {

// Builds the text record of what a run is made from, reads it back from a folder's marker and says
// how two records differ. optionLines prepares the part shared by all runs of a command line, and
// madeFromLines puts the input's, sidecar's and masks' lines around it. recordedLines extracts the
// same "from-" lines from the marker, so the two texts can be compared directly. Values are put on
// one line each, because the readers here work line by line.
constexpr std::size_t kMarkerLimit = 1 << 20;

// The sidecar of a NIfTI file: the same name with .json for .nii or .nii.gz.
std::string sidecarOf(const std::string& path) {
    // "/d/a_bold.nii.gz" gives "/d/a_bold.json"; a name with neither ending gives an empty path,
    // which is later recorded as a sidecar of "none".
    for (const char* ending : {".nii.gz", ".nii"})
        if (endsWith(path, ending)) return path.substr(0, path.size() - std::string(ending).size()) + ".json";
    return {};
}

std::string hexOf(std::uint32_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string out(8, '0');
    // Digits are filled in from the right and leading zeros stay, so 0x1a2b becomes "00001a2b".
    for (int i = 7; i >= 0; --i, value >>= 4) out[std::size_t(i)] = digits[value & 15];
    return out;
}

// A line break inside a file name or option value would otherwise start a line of its own, which
// could be taken for another key.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = '?';
    return text;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The value of "key: value" lines that start with `key`, in order, as "key: value\n" lines.
std::string linesStartingWith(const std::string& text, const std::string& key) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without its line break is left out, unlike in markerValue, which accepts
        // one.
        if (end == std::string::npos) break;
        if (text.compare(start, key.size(), key) == 0) out.append(text, start, end + 1 - start);
        start = end + 1;
    }
    return out;
}

// "from-mask: NAME sha256:..." for each brain mask in the derivatives folder that may be the run's,
// in name order: which one the run takes depends on its grid, so a change to any of them counts.
std::string maskLines(const std::string& derivatives, const DatasetRun& run) {
    if (derivatives.empty()) return {};
    const BidsName input = parseBidsName(fileNameOf(run.path));
    if (input.value("sub").empty()) return {};
    const std::string folder = derivatives + "/sub-" + input.value("sub") +
                               (input.value("ses").empty() ? "" : "/ses-" + input.value("ses")) + "/func";
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const BidsName candidate = parseBidsName(name);
            bool same = endsWith(name, kBrainMaskEnding);
            // A key missing from both names compares equal, so a run without a session matches
            // masks without one, and a mask with an extra session does not match.
            for (const char* key : {"sub", "ses", "task", "run"}) same = same && candidate.value(key) == input.value(key);
            if (same) names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir gives names in no fixed order; unsorted, the same masks could produce different
    // records.
    std::sort(names.begin(), names.end());
    std::string lines, digest, ignored;
    // A mask that cannot be read still gets a line, marked "unreadable", so its becoming readable
    // later counts as a change.
    for (const std::string& name : names)
        lines += "from-mask: " + oneLine(name) + " " +
                 (sha256OfFile(folder + "/" + name, digest, ignored) ? "sha256:" + digest : std::string("unreadable")) +
                 "\n";
    return lines;
}

}  // namespace

bool optionLines(const Usage& usage, const CommandLine& line, const std::vector<std::string>& ignored,
                 RecordOptions& options, std::string& error) {
    std::string& lines = options.lines;
    lines.clear();
    options.masksFrom = line.given("masks-from") ? absolutePath(line.text("masks-from")) : std::string();
    for (const OptionRow& row : usage.options) {
        // Ignored names are the caller's choice; options that were not given leave no line, so
        // giving one later changes the record.
        if (!line.given(row.name) || std::find(ignored.begin(), ignored.end(), row.name) != ignored.end()) continue;
        std::string value = line.text(row.name);
        // A file counts by its contents: the same bytes under another path still match, while an
        // edited file under the same path does not.
        if (row.valueName == "FILE") {
            if (!sha256OfFile(value, value, error)) return false;
            value = "sha256:" + value;
        }
        lines += "from-option: --" + row.name + (value.empty() ? "" : " " + oneLine(value)) + "\n";
    }
    return true;
}

std::string madeFromLines(const DatasetRun& run, const RecordOptions& options) {
    struct stat info;
    // The caller gets an empty record rather than a partial one, which could not be told from a
    // real difference.
    if (::stat(run.path.c_str(), &info) != 0) return {};
    const long long nanoseconds = (long long)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    std::string lines = "from-input: " + oneLine(run.relative) + "\nfrom-size: " + std::to_string(info.st_size) +
                        "\nfrom-mtime-ns: " + std::to_string(nanoseconds) + "\n";
    GzipTrailer trailer;
    // Other inputs, and .gz files whose trailer cannot be read, simply have no gzip lines.
    if (endsWith(run.path, ".gz") && readGzipTrailer(run.path, trailer))
        lines += "from-gzip-crc32: " + hexOf(trailer.crc32) + "\nfrom-gzip-size: " + std::to_string(trailer.size) + "\n";
    // The stat for the sidecar reuses `info`, so the input's size and time must already be in
    // `lines` by now.
    std::string sidecar = sidecarOf(run.path), digest, ignored;
    lines += "from-sidecar: " + (::stat(sidecar.c_str(), &info) == 0 && sha256OfFile(sidecar, digest, ignored)
                                     ? "sha256:" + digest
                                     : std::string("none")) +
             "\n";
    // The order of the parts is fixed, because recordDifference finally compares the two texts as
    // a whole.
    return lines + options.lines + maskLines(options.masksFrom, run) + "from-version: " + QUALMIRA_VERSION + "\n";
}

bool recordedLines(const std::string& folder, std::string& fromLines, std::string& node, std::string& job) {
    std::string text, error;
    if (!readBoundedFile(folder + "/" + kMarkerName, kMarkerLimit, "", text, error)) return false;
    // The marker's node and job lines are left out here, so where a run was made never makes it
    // out of date.
    fromLines = linesStartingWith(text, "from-");
    node = markerValue(text, "node");
    job = markerValue(text, "job");
    return true;
}

// Compares the lines one kind at a time and names the first kind that differs. An input replaced
// by a larger file differs in both size and time, and is reported as "the input's size".
std::string recordDifference(const std::string& recorded, const std::string& current) {
    static const struct {
        const char* key;
        const char* what;
    } kParts[] = {{"from-input: ", "the input's path"},
                  {"from-size: ", "the input's size"},
                  {"from-mtime-ns: ", "the input's modification time"},
                  {"from-gzip-", "the input's compressed data"},
                  {"from-sidecar: ", "the sidecar"},
                  {"from-mask: ", "the brain masks"},
                  {"from-option: ", "the options"},
                  {"from-version: ", "the tool's version"}};
    for (const auto& part : kParts)
        if (linesStartingWith(recorded, part.key) != linesStartingWith(current, part.key)) return part.what;
    // Catches what no kind covers, such as a "from-" line with an unlisted key or the same lines
    // in another order.
    return recorded == current ? "" : "the record";
}

std::string markerValue(const std::string& marker, const std::string& key) {
    const std::string start = key + ": ";
    std::size_t at = 0;
    while (at < marker.size()) {
        std::size_t end = marker.find('\n', at);
        if (end == std::string::npos) end = marker.size();
        // For "job: 12_3" and the key "job", the line has 9 characters and the start 5, which
        // leaves the 4 of "12_3".
        if (marker.compare(at, start.size(), start) == 0) return marker.substr(at + start.size(), end - at - start.size());
        at = end + 1;
    }
    return {};
}

std::string madeWhereLines() {
    const std::string node = environment("SLURMD_NODENAME");
    std::string job = environment("SLURM_JOB_ID");
    const std::string array = environment("SLURM_ARRAY_JOB_ID"), task = environment("SLURM_ARRAY_TASK_ID");
    // A task of an array is named by the array's job and its own number, such as "120_7", in place
    // of the task's separate job id.
    if (!array.empty() && !task.empty()) job = array + "_" + task;
    std::string lines;
    if (!node.empty()) lines += "node: " + oneLine(node) + "\n";
    if (!job.empty()) lines += "job: " + oneLine(job) + "\n";
    return lines;
}
