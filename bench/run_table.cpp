// Whole runs of the command: `qualmira run` on a generated 96 x 96 x 60 x 400 int16 .nii.gz and on
// the same values as .nii, igzip inflating the .nii.gz (the floor for one gzip stream) and the
// comparison tools on the same files where the machine already has them, round after round; then
// a folder of sixteen such files; then each goal with its ratio.
//
//   run_table QUALMIRA [--data DIR] [--repeat N] [--jobs LIST]   (run_table --help)
//
// The generated files are kept in DIR (default build/bench-data) for the next time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "command_timing.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kNx = 96, kNy = 96, kNz = 60, kNt = 400;

// Tries each folder of PATH in turn: with "/usr/bin:/bin" and igzip it tests /usr/bin/igzip, then
// /bin/igzip. After the last entry start is one past the length, which ends the loop.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string paths = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        const std::string candidate = paths.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Leaves an empty folder whether or not it existed before. Errors are dropped, so a missing folder
// is no obstacle.
void clearFolder(const std::string& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder, ignored);
}

// The costs of one row over the rounds; a failed round fails the row.
struct Row {
    std::vector<double> seconds, cpu, peak;
    bool failed = false;
    void add(const CommandCost& c) {
        // Negative seconds are how a failed command is reported. The flag stays set, so later good
        // rounds do not bring the row back.
        if (c.seconds < 0) failed = true;
        seconds.push_back(c.seconds);
        cpu.push_back(c.cpuSeconds);
        peak.push_back(c.peakBytes);
    }
    bool measured() const { return !failed && !seconds.empty(); }
    double wall() const { return measured() ? median(seconds) : -1.0; }
    double processor() const { return measured() ? median(cpu) : -1.0; }
    double peakBytes() const { return measured() ? median(peak) : -1.0; }
};

// The processors this process may run on.
int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(::sysconf(_SC_NPROCESSORS_ONLN));
}

// The .nii of the same values, inflated once from the .nii.gz.
bool writeStored(const std::string& from, const std::string& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    std::FILE* out = std::fopen(to.c_str(), "wb");
    bool ok = in != nullptr && out != nullptr;
    std::vector<char> buffer(std::size_t(1) << 20);
    while (ok) {
        const int got = gzread(in, buffer.data(), unsigned(buffer.size()));
        if (got < 0) ok = false;
        if (got <= 0) break;
        ok = std::fwrite(buffer.data(), 1, std::size_t(got), out) == std::size_t(got);
    }
    // Closing can still bring bad news: gzclose reports a stream that stopped in the middle, and
    // fclose a last buffer that could not be written.
    if (in != nullptr && gzclose(in) != Z_OK) ok = false;
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    return ok;
}

// The comparison tools, run only where the machine already has them; each computes the TSNR
// (temporal mean over standard deviation) of the file.
struct Peer {
    const char* label;
    std::vector<std::string> programs;  // all must be on the PATH
    std::vector<std::vector<std::string>> steps;  // {file} and {out} are replaced
};

// The order matters: main takes entry 0 as the mean, std and divide commands when it works out the
// goals. Axes count from 0, so axis 3 is time. The Python step changes into {out} first, so that
// its results land there, and therefore needs absolute paths.
std::vector<Peer> peers() {
    return {
        {"peer toolkit A: mean, std, divide (three commands)", {"mrmath", "mrcalc"},
         {{"mrmath", "-quiet", "-force", "{file}", "mean", "{out}/mean.mif", "-axis", "3"},
          {"mrmath", "-quiet", "-force", "{file}", "std", "{out}/std.mif", "-axis", "3"},
          {"mrcalc", "-quiet", "-force", "{out}/mean.mif", "{out}/std.mif", "-div", "{out}/tsnr.mif"}}},
        {"peer toolkit B: its TSNR node (Python)", {"python3"},
         {{"python3", "-c",
           "import os,sys;os.chdir(sys.argv[2]);from nipype.algorithms.confounds import TSNR;"
           "TSNR(in_file=[sys.argv[1]]).run()",
           "{file}", "{out}"}}},
    };
}

bool peerInstalled(const Peer& peer) {
    for (const std::string& program : peer.programs)
        if (!onPath(program)) return false;
    // Having python3 says nothing about the package, so Python is asked whether it can find it,
    // without importing it. The script exits with 1 when the package is absent and 0 when it is
    // there.
    if (peer.programs == std::vector<std::string>{"python3"})
        return timedCommand({"python3", "-c",
                      "import importlib.util,sys;sys.exit(importlib.util.find_spec('nipype') is None)"}) >= 0;
    return true;
}

// Puts the real paths into one word of a step: "{out}/mean.mif" with out "/d/scratch" becomes
// "/d/scratch/mean.mif". The first occurrence of each key is replaced, and a word without keys
// comes back as it was.
std::string replaced(std::string word, const std::string& file, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{file}", file}, {"{out}", out}}) {
        std::size_t at = word.find(key);
        if (at != std::string::npos) word.replace(at, key.size(), value);
    }
    return word;
}

constexpr std::int64_t kMostRepeats = 1000;
constexpr int kMostJobs = 1024;

Usage runTableUsage() {
    Usage u;
    u.program = "run_table";
    u.synopsis = "QUALMIRA [options]";
    u.description =
        "Whole runs of the command on a generated 96 x 96 x 60 x 400 int16 .nii.gz and .nii (kept in --data for\n"
        "the next time), igzip and the comparison tools on the same files where the machine has them, round\n"
        "after round, a folder of sixteen such files, and each goal with its ratio.";
    u.argumentName = "QUALMIRA";
    u.argumentHelp = "the command's program (build/native/bin/qualmira)";
    // The defaults named in these help texts are written again in main, where the options are
    // read; change both together.
    u.options = {
        textOption("data", "DIR", "folder for the generated files (default build/bench-data)"),
        integerOption("repeat", "N", 1, kMostRepeats, "rounds of the single-file rows; medians are shown (default 5)"),
        textOption("jobs", "LIST", "the --jobs counts of the folder's rows beside the default one, joined by commas "
                                   "(default 2,8)"),
    };
    return u;
}

// The --jobs counts of "1,2,4,8", or an empty list when the text is not such a list.
std::vector<int> jobCounts(const std::string& text) {
    std::vector<int> counts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        // At most four digits reach atoi, so the number cannot overflow; 1025 to 9999 are then
        // turned away by the bound below.
        if (item.empty() || item.size() > 4 || item.find_first_not_of("0123456789") != std::string::npos) return {};
        const int count = std::atoi(item.c_str());
        if (count < 1 || count > kMostJobs) return {};
        counts.push_back(count);
        start = end + 1;
    }
    return counts;
}

// One goal: what is compared, the ratio, its bound, and whether it is met; not measured when a
// side is missing.
void printGoal(const char* what, double ratio, const char* bound, bool atMost, double limit, const std::string& missing) {
    if (!missing.empty()) {
        std::printf("| %s | not measured: %s | %s | - |\n", what, missing.c_str(), bound);
        return;
    }
    const bool met = atMost ? ratio <= limit : ratio >= limit;
    std::printf("| %s | %.2f | %s | %s |\n", what, ratio, bound, met ? "yes" : "no");
}

void printRow(const char* label, const Row& row) {
    if (!row.measured()) {
        std::printf("| %s | %s | | |\n", label, row.failed ? "failed" : "not installed");
        return;
    }
    std::printf("| %s | %.2f | %.2f | %.0f |\n", label, row.wall(), row.processor(), row.peakBytes() / 1048576.0);
}

}  // namespace

// Works in phases: check the options, make the two input files if absent, time the single-file
// rows in rounds, time the folder, then print the goals from the rows gathered before. A goal that
// is not met does not change the exit status; 1 means an input could not be written and 2 a wrong
// command line.
int main(int argc, char** argv) {
    const Usage usage = runTableUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    if (answered >= 0) return answered;
    if (line.arguments().size() != 1) {
        std::fprintf(stderr, "run_table: give the command's program, once (run_table --help lists the options)\n");
        return 2;
    }
    // A bare name is thus taken as a file in the current folder.
    const std::string qualmira = fs::absolute(line.arguments().front()).string();
    std::string data = line.text("data", "build/bench-data");
    const int repeat = int(line.integer("repeat", 5));
    const std::vector<int> jobs = jobCounts(line.text("jobs", "2,8"));
    if (jobs.empty()) {
        std::fprintf(stderr,
                     "run_table: --jobs takes whole numbers from 1 to %d joined by commas, e.g. 1,2,4,8 "
                     "(run_table --help lists the options)\n",
                     kMostJobs);
        return 2;
    }
    // Made absolute because a comparison step changes its folder before it opens the input.
    data = fs::absolute(data).string();
    std::error_code failed;
    fs::create_directories(data, failed);
    const std::string file = data + "/run_96x96x60x400.nii.gz";
    const std::string stored = data + "/run_96x96x60x400.nii";
    if (!fs::exists(file)) {
        std::fprintf(stderr, "run_table: writing %s (once)\n", file.c_str());
        // Written under a .part name and renamed when complete. Existence is the test for reuse,
        // so a run broken off halfway must not leave a partial file under the final name.
        if (!writeSeries(file + ".part", kNx, kNy, kNz, kNt) || std::rename((file + ".part").c_str(), file.c_str()) != 0) {
            std::fprintf(stderr, "run_table: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    if (!fs::exists(stored) &&
        (!writeStored(file, stored + ".part") || std::rename((stored + ".part").c_str(), stored.c_str()) != 0)) {
        std::fprintf(stderr, "run_table: cannot write %s\n", stored.c_str());
        return 1;
    }
    // 442,368,000 bytes, or 421.9 MiB: the values alone, without the header. The memory goal is
    // measured against this.
    const double valueBytes = double(kNx) * kNy * kNz * kNt * 2.0;
    const std::string scratch = data + "/scratch";
    clearFolder(scratch);
    const int cores = processors();

    const std::vector<Peer> comparison = peers();
    // installed, theirs and theirsStored share the index of comparison.
    std::vector<bool> installed;
    for (const Peer& peer : comparison) installed.push_back(peerInstalled(peer));
    const bool haveIgzip = onPath("igzip");
    Row ours, ourNoPicture, ourStored, igzip;
    std::vector<Row> theirs(comparison.size()), theirsStored(comparison.size());
    // Runs a tool's steps one after another and gives them one cost: times add up, while the peak
    // is the largest of the steps, as they do not run together. The scratch folder is cleared
    // after the last step, not between, because the divide step reads the two images before it.
    auto peerCost = [&](const Peer& peer, const std::string& input) {
        CommandCost total;
        total.seconds = 0.0;
        for (const auto& step : peer.steps) {
            std::vector<std::string> words;
            for (const std::string& w : step) words.push_back(replaced(w, input, scratch));
            const CommandCost c = costOfCommand(words);
            // One failed step makes the total -1 and keeps it there; steps of 1.2, 1.1 and 0.3 s
            // give 2.6 s.
            total.seconds = c.seconds < 0 || total.seconds < 0 ? -1.0 : total.seconds + c.seconds;
            total.cpuSeconds += c.cpuSeconds;
            total.peakBytes = std::max(total.peakBytes, c.peakBytes);
        }
        clearFolder(scratch);
        return total;
    };
    // Round after round, each row once, so that the machine's load falls on all of them alike.
    for (int r = 0; r < repeat; ++r) {
        ours.add(costOfCommand({qualmira, "run", "--out", scratch, file}));
        // Cleared after each run and outside its timing, so the next one starts with an empty
        // output folder.
        clearFolder(scratch);
        if (haveIgzip) igzip.add(costOfCommand({"igzip", "-dc", file}));
        ourStored.add(costOfCommand({qualmira, "run", "--out", scratch, stored}));
        clearFolder(scratch);
        ourNoPicture.add(costOfCommand({qualmira, "run", "--no-quicklook", "--out", scratch, file}));
        clearFolder(scratch);
        for (std::size_t p = 0; p < comparison.size(); ++p) {
            if (!installed[p]) continue;
            theirs[p].add(peerCost(comparison[p], file));
            theirsStored[p].add(peerCost(comparison[p], stored));
        }
    }
    std::printf("Whole runs on a 96 x 96 x 60 x 400 int16 file (%.0f MiB of values; .nii.gz %.0f MiB), %d cores, "
                "medians of %d rounds\n\n",
                valueBytes / 1048576.0, double(fs::file_size(file)) / 1048576.0, cores, repeat);
    std::printf("| run | wall s | CPU s | peak MiB |\n|---|---|---|---|\n");
    printRow("qualmira run FILE.nii.gz", ours);
    printRow("qualmira run --no-quicklook FILE.nii.gz", ourNoPicture);
    printRow("qualmira run FILE.nii", ourStored);
    printRow("igzip -dc FILE.nii.gz > /dev/null", igzip);
    for (std::size_t p = 0; p < comparison.size(); ++p) {
        printRow((std::string(comparison[p].label) + ", .nii.gz").c_str(), theirs[p]);
        printRow((std::string(comparison[p].label) + ", .nii").c_str(), theirsStored[p]);
    }

    // Sixteen inputs in the dataset layout: links to the one file.
    constexpr int kFolderFiles = 16;
    const std::string dataset = data + "/dataset";
    // Removes what a broken-off run may have left, since a hard link cannot be made over an
    // existing name.
    fs::remove_all(dataset, failed);
    for (int k = 1; k <= kFolderFiles; ++k) {
        const std::string subject = std::string(k < 10 ? "sub-0" : "sub-") + std::to_string(k);
        const std::string link = dataset + "/" + subject + "/func/" + subject + "_task-rest_bold.nii.gz";
        fs::create_directories(dataset + "/" + subject + "/func", failed);
        // Links take no further disk space. Where the file system refuses them, a copy does;
        // failed is set or cleared by this call, so an earlier error does not count.
        fs::create_hard_link(file, link, failed);
        if (failed) fs::copy_file(file, link, failed);
    }
    std::printf("\nA folder of %d such .nii.gz files, seconds for all\n\n| --jobs | wall s | per file |\n|---|---|---|\n",
                kFolderFiles);
    // The folder rows are timed once each, not as medians over the rounds.
    const CommandCost folder = costOfCommand({qualmira, "run", "--out", scratch, dataset});
    clearFolder(scratch);
    std::printf("| the default | %.2f | %.2f |\n", folder.seconds, folder.seconds / kFolderFiles);
    for (int j : jobs) {
        const double s = timedCommand({qualmira, "run", "--jobs", std::to_string(j), "--out", scratch, dataset});
        clearFolder(scratch);
        std::printf("| %d | %.2f | %.2f |\n", j, s, s / kFolderFiles);
    }
    fs::remove_all(scratch, failed);
    fs::remove_all(dataset, failed);

    std::printf("\nGoals\n\n| goal | ratio | bound | met |\n|---|---|---|---|\n");
    // Empty when the row can be used, otherwise the reason printGoal shows. Where a goal has two
    // sides, the reason for our own run goes first.
    const std::string noIgzip = haveIgzip ? (igzip.measured() ? "" : "igzip failed") : "igzip is not installed";
    const std::string noOurs = ours.measured() ? "" : "qualmira run failed";
    const std::string eitherGz = !noOurs.empty() ? noOurs : noIgzip;
    printGoal(".nii.gz, all cores: the run's wall time over igzip's", ours.wall() / igzip.wall(), "at most 1.3", true,
              1.3, eitherGz);
    const std::size_t peerA = 0;  // the mean, std and divide commands
    // Both of the tool's rows must have been measured; a failure on either file leaves both of its
    // goals unmeasured.
    const std::string noPeer = !installed[peerA] ? "the comparison tool is not installed"
                               : !theirs[peerA].measured() || !theirsStored[peerA].measured() ? "the comparison tool failed"
                                                                                             : "";
    // The tool's time is on top here, so a larger ratio is better and the bound is a lower one.
    printGoal(".nii.gz: mean + std + div over the run's wall time", theirs[peerA].wall() / ours.wall(), "at least 6",
              false, 6.0, !noOurs.empty() ? noOurs : noPeer);
    printGoal(".nii: mean + std + div over the run's wall time", theirsStored[peerA].wall() / ourStored.wall(),
              "at least 10", false, 10.0, !ourStored.measured() ? "qualmira run failed" : noPeer);
    printGoal(".nii.gz: the run's CPU time over igzip's", ours.processor() / igzip.processor(), "at most 1.5", true, 1.5,
              eitherGz);
    // The time the folder would take if the CPU work of 16 single runs were spread evenly over the
    // cores. With 10 s of CPU a run and 8 cores that is 20 s, and a folder time of 23 s gives
    // 1.15, within the bound.
    const double ideal = kFolderFiles * ours.processor() / double(cores);
    printGoal("16 .nii.gz files: the folder's wall time over 16 x one run's CPU time / cores", folder.seconds / ideal,
              "at most 1.2", true, 1.2,
              folder.seconds < 0 ? "the folder's run failed" : noOurs);
    // With 421.9 MiB of values, the bound allows a peak of about 485 MiB.
    printGoal("peak resident memory of one .nii.gz run over the values' bytes", ours.peakBytes() / valueBytes,
              "at most 1.15", true, 1.15, noOurs);
    return 0;
}
