// Whole runs of the command: `qualmira run` on a generated 96 x 96 x 60 x 400 int16 .nii.gz, the
// comparison tools on the same file where the machine already has them, and a folder of eight
// such files with --jobs 1, 2, 4 and 8.
//
//   run_table QUALMIRA [--data DIR] [--repeat N] [--jobs LIST]   (run_table --help)
//
// The generated file is kept in DIR (default build/bench-data) for the next time.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

double timedMedian(const std::vector<std::string>& words, int repeat, const std::string& scratch) {
    std::vector<double> seconds;
    for (int i = 0; i < repeat; ++i) {
        double s = timedCommand(words);
        if (s < 0) return -1.0;
        seconds.push_back(s);
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        fs::create_directories(scratch, ignored);
    }
    return median(seconds);
}

// The comparison tools, run only where the machine already has them; each computes the TSNR
// (temporal mean over standard deviation) of the file.
struct Peer {
    const char* label;
    std::vector<std::string> programs;  // all must be on the PATH
    std::vector<std::vector<std::string>> steps;  // {file} and {out} are replaced
};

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
    if (peer.programs == std::vector<std::string>{"python3"})
        return timedCommand({"python3", "-c",
                      "import importlib.util,sys;sys.exit(importlib.util.find_spec('nipype') is None)"}) >= 0;
    return true;
}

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
        "Whole runs of the command on a generated 96 x 96 x 60 x 400 int16 .nii.gz (kept in --data for the next\n"
        "time), the comparison tools on the same file where the machine has them, and a folder of eight such\n"
        "files with each --jobs count.";
    u.argumentName = "QUALMIRA";
    u.argumentHelp = "the command's program (build/native/bin/qualmira)";
    u.options = {
        textOption("data", "DIR", "folder for the generated files (default build/bench-data)"),
        integerOption("repeat", "N", 1, kMostRepeats, "runs of each single-file row; the median is shown (default 3)"),
        textOption("jobs", "LIST", "the --jobs counts of the folder rows, joined by commas (default 1,2,4,8)"),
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
        if (item.empty() || item.size() > 4 || item.find_first_not_of("0123456789") != std::string::npos) return {};
        const int count = std::atoi(item.c_str());
        if (count < 1 || count > kMostJobs) return {};
        counts.push_back(count);
        start = end + 1;
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage = runTableUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    if (answered >= 0) return answered;
    if (line.arguments().size() != 1) {
        std::fprintf(stderr, "run_table: give the command's program, once (run_table --help lists the options)\n");
        return 2;
    }
    const std::string qualmira = fs::absolute(line.arguments().front()).string();
    std::string data = line.text("data", "build/bench-data");
    const int repeat = int(line.integer("repeat", 3));
    const std::vector<int> jobs = jobCounts(line.text("jobs", "1,2,4,8"));
    if (jobs.empty()) {
        std::fprintf(stderr,
                     "run_table: --jobs takes whole numbers from 1 to %d joined by commas, e.g. 1,2,4,8 "
                     "(run_table --help lists the options)\n",
                     kMostJobs);
        return 2;
    }
    data = fs::absolute(data).string();
    std::error_code failed;
    fs::create_directories(data, failed);
    const std::string file = data + "/run_96x96x60x400.nii.gz";
    if (!fs::exists(file)) {
        std::fprintf(stderr, "run_table: writing %s (once)\n", file.c_str());
        if (!writeSeries(file + ".part", kNx, kNy, kNz, kNt) || std::rename((file + ".part").c_str(), file.c_str()) != 0) {
            std::fprintf(stderr, "run_table: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    const std::string scratch = data + "/scratch";
    fs::remove_all(scratch, failed);
    fs::create_directories(scratch, failed);
    std::printf("Whole runs on a 96 x 96 x 60 x 400 int16 .nii.gz (%.0f MiB compressed), median of %d, seconds\n",
                double(fs::file_size(file)) / 1048576.0, repeat);
    const double ours = timedMedian({qualmira, "run", "--out", scratch, file}, repeat, scratch);
    const double picture = timedMedian({qualmira, "run", "--no-quicklook", "--out", scratch, file}, repeat, scratch);
    std::printf("  %-52s %8.2f\n", "qualmira run", ours);
    std::printf("  %-52s %8.2f\n", "qualmira run --no-quicklook", picture);
    for (const Peer& peer : peers()) {
        if (!peerInstalled(peer)) {
            std::printf("  %-52s %8s\n", peer.label, "not installed");
            continue;
        }
        std::vector<double> seconds;
        for (int r = 0; r < repeat; ++r) {
            double total = 0.0;
            for (const auto& step : peer.steps) {
                std::vector<std::string> words;
                for (const std::string& w : step) words.push_back(replaced(w, file, scratch));
                const double s = timedCommand(words);
                total = s < 0 || total < 0 ? -1.0 : total + s;
            }
            seconds.push_back(total);
        }
        const double theirs = median(seconds);
        if (theirs < 0)
            std::printf("  %-52s %8s\n", peer.label, "failed");
        else
            std::printf("  %-52s %8.2f  (qualmira run %.1fx faster)\n", peer.label, theirs, theirs / ours);
    }
    // Eight inputs in the dataset layout: links to the one file.
    const std::string dataset = data + "/dataset";
    fs::remove_all(dataset, failed);
    for (int k = 1; k <= 8; ++k) {
        const std::string subject = "sub-0" + std::to_string(k);
        fs::create_directories(dataset + "/" + subject + "/func", failed);
        fs::create_hard_link(file, dataset + "/" + subject + "/func/" + subject + "_task-rest_bold.nii.gz", failed);
        if (failed) fs::copy_file(file, dataset + "/" + subject + "/func/" + subject + "_task-rest_bold.nii.gz", failed);
    }
    std::printf("\nA folder of 8 such files (%d cores), seconds for all\n", int(::sysconf(_SC_NPROCESSORS_ONLN)));
    for (int j : jobs) {
        const double s = timedMedian({qualmira, "run", "--jobs", std::to_string(j), "--out", scratch, dataset}, 1,
                                     scratch);
        std::printf("  --jobs %-45d %8.2f  (%.2f per file)\n", j, s, s / 8.0);
    }
    fs::remove_all(scratch, failed);
    fs::remove_all(dataset, failed);
    return 0;
}
