// Datasets: `qualmira bids ... participant --list` planning 8,000 runs, a second participant over
// a finished dataset of 256 runs against the first, and the same 256 runs through the private
// two-node Slurm cluster the tests use against participant --jobs on the same cores.
//
//   dataset_table QUALMIRA [--data DIR] [--runs N] [--subjects N] [--rounds N] [--cluster SCRIPT]
//
// The runs are symbolic links to one generated 64 x 64 x 30 x 150 int16 .nii.gz, kept in DIR.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "command_timing.h"

// Times a command line program on datasets made of symbolic links to one generated file, and
// prints a Markdown table of medians against goals. main creates the file and two dataset trees
// once and reuses them on later calls, while the output folder is cleared between measurements
// that must start from nothing. Plain timings go through timedCommand; captured is for commands
// whose printed text is needed, such as the job numbers of a submission. With a cluster script,
// startCluster must succeed before the timings, since its processor count also sets the number of
// local jobs, and stopCluster ends it after the last row.
extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kNx = 64, kNy = 64, kNz = 30, kNt = 150;

Usage datasetTableUsage() {
    Usage u;
    u.program = "dataset_table";
    u.synopsis = "QUALMIRA [options]";
    u.description = "Times qualmira bids on datasets of symbolic links to one generated file: planning with --list,\n"
                    "a second participant over a finished dataset, and a submission to a private Slurm cluster.";
    u.argumentName = "QUALMIRA";
    u.argumentHelp = "the command's program";
    u.options = {
        textOption("data", "DIR", "where the generated file and datasets are kept (default build/bench-data)"),
        integerOption("runs", "N", 4, 4096, "runs of the resume and cluster rows (default 256)"),
        integerOption("subjects", "N", 1, 100000, "subjects of the planning row, 2 sessions of 2 runs each (default 2000)"),
        integerOption("rounds", "N", 1, 99, "rounds of each timing, the median shown (default 3)"),
        textOption("cluster", "SCRIPT", "the tests' cluster fixture (tests/e2e/slurm_cluster.py); without it no cluster row"),
    };
    return u;
}

// A dataset of `subjects` x 2 sessions x 2 runs (or `runs` in all), each a link to `file`.
bool makeDataset(const std::string& root, const std::string& file, int runs) {
    // The marker is written last, so a tree without it was left half made and is built again from
    // nothing.
    if (fs::exists(root + "/.complete")) return true;
    std::error_code failed;
    fs::remove_all(root, failed);
    for (int i = 0; i < runs; ++i) {
        // Four consecutive indices share a subject: i = 7 gives subject 7 / 4 + 1 = 2, session 3 %
        // 2 + 1 = 2 and run 7 % 2 + 1 = 2.
        const int subject = i / 4 + 1, session = (i / 2) % 2 + 1, run = i % 2 + 1;
        char name[160];
        std::snprintf(name, sizeof name, "sub-%04d/ses-%d/func/sub-%04d_ses-%d_task-rest_run-%d_bold.nii.gz", subject,
                      session, subject, session, run);
        const fs::path path = fs::path(root) / name;
        fs::create_directories(path.parent_path(), failed);
        // The target must be absolute, as main makes it, because a relative one would be resolved
        // from the folder of the link.
        fs::create_symlink(file, path, failed);
        if (failed) return false;
    }
    std::FILE* done = std::fopen((root + "/.complete").c_str(), "w");
    return done != nullptr && std::fclose(done) == 0;
}

// What `words` printed on standard output; empty when it failed.
std::string captured(const std::vector<std::string>& words, const std::vector<std::string>& extraEnv) {
    int pipes[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 makes on
    // descriptor 1 does not carry the flag and stays open.
    if (::pipe2(pipes, O_CLOEXEC) != 0) return {};
    SpawnLists lists(words, extraEnv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const bool started = posix_spawnp(&pid, lists.argv[0], &actions, nullptr, lists.argv.data(), lists.envp.data()) == 0;
    // Next the parent closes its own writing end; while that stayed open, the read loop would
    // never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipes[1]);
    std::string out;
    char buffer[4096];
    ssize_t got;
    while (started && (got = ::read(pipes[0], buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(got));
    ::close(pipes[0]);
    int status = 0;
    // Waiting comes after the output has been read to its end: a child that fills the pipe blocks
    // until someone reads, and would never exit.
    if (started) ::waitpid(pid, &status, 0);
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// The cluster fixture, running until its standard input closes.
struct Cluster {
    pid_t pid = -1;
    // The writing end of the fixture's standard input. Holding it open keeps the fixture alive,
    // and stopCluster closes it to end the run.
    int input = -1;
    std::string conf;
    // The processor count the fixture reports; main takes it for the local --jobs as well.
    int cpus = 0;
};

bool startCluster(const std::string& script, Cluster& cluster) {
    int in[2], out[2];
    // Without close-on-exec the fixture and later children would inherit the writing end of its
    // input, and closing it in stopCluster would not bring the end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"/usr/bin/python3", script.c_str(), nullptr};
    const bool started = posix_spawn(&cluster.pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    cluster.input = in[1];
    // Reads one byte at a time up to the first newline, which is the sign that the fixture is
    // ready. Reading to the end of the output instead could block for as long as the fixture runs.
    std::string line;
    char c;
    while (started && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The line holds the configuration path, a space and the processor count: "/tmp/c/slurm.conf
    // 8" gives that path and 8. The split is at the first space, so the path itself must not
    // contain one.
    const std::size_t space = line.find(' ');
    if (!started || space == std::string::npos) return false;
    cluster.conf = line.substr(0, space);
    cluster.cpus = std::atoi(line.c_str() + space + 1);
    return cluster.cpus > 0;
}

void stopCluster(Cluster& cluster) {
    if (cluster.input >= 0) ::close(cluster.input);
    int status;
    // The wait comes after the input is closed, since that is what makes the fixture end.
    if (cluster.pid > 0) ::waitpid(cluster.pid, &status, 0);
}

// Submits the dataset with --slurm and waits until both jobs have ended; seconds, or negative.
double timedSubmission(const std::string& qualmira, const std::string& dataset, const std::string& out,
                       const std::string& conf) {
    // Both the submission and the squeue calls need this variable, so that they talk to the same
    // cluster.
    const std::vector<std::string> env = {"SLURM_CONF=" + conf};
    const auto start = std::chrono::steady_clock::now();
    const std::string said = captured({qualmira, "bids", dataset, out, "participant", "--slurm"}, env);
    const std::size_t array = said.find("as job array "), group = said.find("The group level: job ");
    if (array == std::string::npos || group == std::string::npos) return -1.0;
    // The offsets 13 and 21 are the lengths of the two phrases searched for, so atol starts at the
    // digits and stops after them. Jobs 12 and 13 become "12,13", the list form squeue takes.
    const std::string jobs = std::to_string(std::atol(said.c_str() + array + 13)) + "," +
                             std::to_string(std::atol(said.c_str() + group + 21));
    for (;;) {
        const std::string states = captured({"squeue", "-h", "-j", jobs, "-t", "all", "-o", "%T"}, env);
        // An empty answer, which is also what captured gives for a failed query, counts as still
        // going and leads to another poll.
        bool going = states.empty();
        for (const char* state : {"PENDING", "RUNNING", "COMPLETING", "CONFIGURING"})
            going = going || states.find(state) != std::string::npos;
        if (!going) break;
        // The pause limits the load of polling. It also bounds the precision: the end may be
        // noticed some 50 ms late, plus the time of a query.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double medianOf(int rounds, const std::function<double()>& once) {
    std::vector<double> seconds;
    for (int i = 0; i < rounds; ++i) {
        const double s = once();
        // One failed round makes the whole row fail, and the remaining rounds are not run.
        if (s < 0) return -1.0;
        seconds.push_back(s);
    }
    return median(seconds);
}

void row(const char* what, double seconds, const std::string& goal, bool met) {
    std::printf("| %s | %.2f s | %s | %s |\n", what, seconds, goal.c_str(), met ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage = datasetTableUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    // A negative answer means that the command line was taken and the work goes on; otherwise it
    // is the exit status.
    if (answered >= 0) return answered;
    if (line.arguments().size() != 1) {
        std::fprintf(stderr, "dataset_table: give the command's program, once (dataset_table --help lists the options)\n");
        return 2;
    }
    // An absolute path contains a slash, so posix_spawnp runs exactly this program and does not
    // search PATH.
    const std::string qualmira = fs::absolute(line.arguments().front()).string();
    const std::string data = fs::absolute(line.text("data", "build/bench-data")).string() + "/datasets";
    const int runs = int(line.integer("runs", 256)), subjects = int(line.integer("subjects", 2000));
    const int rounds = int(line.integer("rounds", 3));
    std::error_code failed;
    fs::create_directories(data, failed);
    const std::string file = data + "/series_64x64x30x150.nii.gz";
    // Writes under another name and renames at the end, so that an interrupted run leaves no
    // partial file that a later call would accept as complete.
    if (!fs::exists(file) && (!writeSeries(file + ".part", kNx, kNy, kNz, kNt) ||
                              std::rename((file + ".part").c_str(), file.c_str()) != 0)) {
        std::fprintf(stderr, "dataset_table: cannot write %s\n", file.c_str());
        return 1;
    }
    // The size is part of the folder name, so a call with another --subjects or --runs does not
    // pick up a tree of the wrong size.
    const std::string planned = data + "/plan-" + std::to_string(subjects);
    const std::string dataset = data + "/runs-" + std::to_string(runs);
    if (!makeDataset(planned, file, subjects * 4) || !makeDataset(dataset, file, runs)) {
        std::fprintf(stderr, "dataset_table: cannot make the datasets in %s\n", data.c_str());
        return 1;
    }
    const std::string scratch = data + "/out";
    auto fresh = [&scratch]() {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    };
    Cluster cluster;
    const bool withCluster = line.given("cluster");
    if (withCluster && !startCluster(line.text("cluster"), cluster)) {
        std::fprintf(stderr, "dataset_table: the cluster did not start\n");
        return 1;
    }
    // The same cores for both: the cluster's, or the machine's without one.
    const int cores = withCluster ? cluster.cpus : int(std::thread::hardware_concurrency());
    // At most 64 jobs are asked for, whatever the number of cores.
    const std::string jobs = std::to_string(std::min(64, cores));
    std::printf("qualmira bids on datasets of links to one %dx%dx%dx%d int16 .nii.gz; medians of %d rounds\n\n", kNx,
                kNy, kNz, kNt, rounds);
    std::printf("| what | time | goal | met |\n|---|---|---|---|\n");
    fresh();
    const double plan = medianOf(rounds, [&] {
        return timedCommand({qualmira, "bids", planned, scratch, "participant", "--list"});
    });
    row(("planning " + std::to_string(subjects * 4) + " runs with --list").c_str(), plan, "< 1 s", plan >= 0 && plan < 1.0);
    double first = -1.0, second = -1.0;
    std::vector<double> firsts, seconds;
    // The order within a round matters: the first call starts from an empty output folder, and the
    // second must find the results that the first left there.
    for (int i = 0; i < rounds; ++i) {
        fresh();
        firsts.push_back(timedCommand({qualmira, "bids", dataset, scratch, "participant", "--jobs", jobs}));
        seconds.push_back(timedCommand({qualmira, "bids", dataset, scratch, "participant", "--jobs", jobs}));
    }
    first = median(firsts);
    second = median(seconds);
    // This row is the baseline for the next ones and has no goal of its own, hence the empty text
    // and the constant true.
    row(("participant --jobs " + jobs + " over " + std::to_string(runs) + " runs").c_str(), first, "", true);
    // The percentage is rounded for display: 1.2 s after 40 s shows 3 %. The verdict compares the
    // unrounded times.
    row("the same again, every run up to date", second, "<= 5 % of the first (" + std::to_string(int(100 * second / first + 0.5)) + " %)",
        second >= 0 && second <= 0.05 * first);
    if (withCluster) {
        const double submitted = medianOf(rounds, [&] {
            // Without clearing the output, the jobs would find the runs up to date and the
            // comparison with the first participant call would not hold.
            fresh();
            return timedSubmission(qualmira, dataset, scratch, cluster.conf);
        });
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2f", submitted / first);
        row(("--slurm on the two-node cluster (" + std::to_string(cluster.cpus) + " CPUs), until the group job ended")
                .c_str(),
            submitted, "<= 1.25 x participant --jobs " + jobs + " (" + ratio + " x)", submitted >= 0 && submitted <= 1.25 * first);
        stopCluster(cluster);
    }
    fresh();
    return 0;
}
