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

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kNx = 96, kNy = 96, kNz = 60, kNt = 400;

// A NIfTI-1 header for int16 values with 3 mm voxels and a 2 s repetition time.
std::vector<unsigned char> niftiHeader() {
    std::vector<unsigned char> h(352, 0);
    auto put32 = [&h](std::size_t at, std::int32_t v) { std::memcpy(&h[at], &v, 4); };
    auto put16 = [&h](std::size_t at, std::int16_t v) { std::memcpy(&h[at], &v, 2); };
    auto putF = [&h](std::size_t at, float v) { std::memcpy(&h[at], &v, 4); };
    put32(0, 348);
    const std::int16_t dims[8] = {4, kNx, kNy, kNz, kNt, 1, 1, 1};
    for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
    put16(70, 4);   // int16
    put16(72, 16);  // bits per value
    const float pixdim[8] = {1, 3, 3, 3, 2, 1, 1, 1};
    for (int i = 0; i < 8; ++i) putF(76 + 4 * i, pixdim[i]);
    putF(108, 352.0f);  // vox_offset
    putF(112, 1.0f);    // scl_slope
    h[123] = 10;        // mm and seconds
    put16(254, 1);      // sform: scanner
    const float rows[3][4] = {{3, 0, 0, -144}, {0, 3, 0, -144}, {0, 0, 3, -90}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) putF(280 + 16 * r + 4 * c, rows[r][c]);
    std::memcpy(&h[344], "n+1\0", 4);
    return h;
}

// An acquisition-like series: a bright ellipsoid in a dim background, noise, a slow drift, and a
// slice-wide jump at slice 31, volume 251.
bool writeVolume(const std::string& path) {
    gzFile out = gzopen(path.c_str(), "wb6");
    if (out == nullptr) return false;
    std::vector<unsigned char> header = niftiHeader();
    bool ok = gzwrite(out, header.data(), unsigned(header.size())) == int(header.size());
    std::vector<std::int16_t> slab(std::size_t(kNx) * kNy * kNz);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int t = 0; t < kNt && ok; ++t) {
        std::size_t i = 0;
        for (int z = 0; z < kNz; ++z)
            for (int y = 0; y < kNy; ++y)
                for (int x = 0; x < kNx; ++x, ++i) {
                    const double dx = (x - 48) / 40.0, dy = (y - 48) / 44.0, dz = (z - 30) / 26.0;
                    const bool inside = dx * dx + dy * dy + dz * dz < 1.0;
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    const double noise = (double((state >> 33) & 0xFFFF) / 65536.0 - 0.5) * (inside ? 60.0 : 12.0);
                    double value = (inside ? 1000.0 + 0.05 * t : 20.0) + noise;
                    if (z == 30 && t == 250 && inside) value += 120.0;
                    slab[i] = std::int16_t(value);
                }
        ok = gzwrite(out, slab.data(), unsigned(slab.size() * 2)) == int(slab.size() * 2);
    }
    return gzclose(out) == Z_OK && ok;
}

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

// Seconds the command took (its output thrown away), or a negative number when it failed.
double timed(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    bool ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
              ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? seconds : -1.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

double timedMedian(const std::vector<std::string>& words, int repeat, const std::string& scratch) {
    std::vector<double> seconds;
    for (int i = 0; i < repeat; ++i) {
        double s = timed(words);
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
        return timed({"python3", "-c",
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
        if (!writeVolume(file + ".part") || std::rename((file + ".part").c_str(), file.c_str()) != 0) {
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
                const double s = timed(words);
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
