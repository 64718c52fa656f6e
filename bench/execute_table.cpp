// The whole-run benchmark: execute timed by the stand-in host around the call, natively and for
// the Win32 DLL under Wine, on all processors and pinned to one, alternating round by round with
// a process that times the straightforward sweep on the same values. Prints medians as ratios,
// the run's memory beyond the host's data, and where the time of a run goes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// Measures a plug-in's execute call by running a host program and a reference program through the
// shell and reading the numbers they leave behind. Bench builds the command lines, parses the
// host's result and transcript files into ExecuteSample records and the reference's text into
// ReferenceSample records. main fills one Result per row, going through the rows in each round,
// and only afterwards reduces the samples to medians for three Markdown tables. A further table
// covers one large volume under Wine, without a reference. Progress goes to standard error, so
// standard output holds just the report.
struct Options {
    std::string nativeBuild, win32Build, wineRunner, workDir = "/tmp/qualmira-bench";
    int rounds = 9;
    int runs = 3;  // execute calls per host process
    int largeRounds = 3;
    int core = 3;  // the processor of the one-core rows
    bool native = true, win32 = true, large = true;
    // Sizes as four numbers joined by x. The second holds 96 * 96 * 72 * 800 = 530,841,600 values,
    // or 1012.5 MB as int16. No option changes either of them.
    std::string phantom = "64x64x36x300", largePhantom = "96x96x72x800";
};

// The upper bound given to the integer options. It fits in an int, which optionsOf relies on when
// it narrows the values.
constexpr std::int64_t kMostRounds = 1000000;

Usage executeTableUsage() {
    Usage u;
    u.program = "execute_table";
    u.synopsis = "[options]";
    u.description =
        "execute timed by the stand-in host around the call, natively and for the Win32 DLL under Wine, on all\n"
        "processors and pinned to one, alternating round by round with the straightforward sweep.";
    u.options = {
        textOption("native-build", "DIR", "native build folder (Qualmira.so, testhost/Sulcora, bench/straightforward_run)"),
        textOption("win32-build", "DIR",
                   "Win32 build folder (Qualmira.dll, testhost/Sulcora.exe, bench/straightforward_run.exe)"),
        textOption("wine-runner", "PATH", "the program that runs a Win32 program (cmake/wine-run.sh)"),
        textOption("work", "DIR", "folder for the host's outputs (default /tmp/qualmira-bench)"),
        integerOption("rounds", "N", 1, kMostRounds,
                      "rounds per row, each one execute and one straightforward sweep (default 9)"),
        integerOption("runs", "N", 1, kMostRounds,
                      "execute calls per host process in a round (default 3); memory from the first"),
        integerOption("large-rounds", "N", 1, kMostRounds, "rounds of the 1 GB row (default 3)"),
        integerOption("core", "N", 0, kMostRounds, "the processor the one-core rows are pinned to (default 3)"),
        flagOption("no-native", "skip the native rows"),
        flagOption("no-win32", "skip the Win32 rows"),
        flagOption("no-large", "skip the 1 GB row"),
    };
    return u;
}

// Passes the current field as the fallback where Options has a default, so the defaults stand in
// one place. The three paths without a default are checked for emptiness in main. The no- flags
// are inverted into the positive fields.
Options optionsOf(const CommandLine& line) {
    Options o;
    o.nativeBuild = line.text("native-build");
    o.win32Build = line.text("win32-build");
    o.wineRunner = line.text("wine-runner");
    o.workDir = line.text("work", o.workDir);
    o.rounds = int(line.integer("rounds", o.rounds));
    o.runs = int(line.integer("runs", o.runs));
    o.largeRounds = int(line.integer("large-rounds", o.largeRounds));
    o.core = int(line.integer("core", o.core));
    o.native = !line.given("no-native");
    o.win32 = !line.given("no-win32");
    o.large = !line.given("no-large");
    return o;
}

// Makes one shell word of any text: inside single quotes only the quote itself is special, so it
// is closed, written escaped and opened again. The text it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file that cannot be opened gives an empty string, in which the searches that follow find
// nothing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The integer after `key` in `text` (searching from `from`), or -1.
long long numberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
    std::size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    // Parsing stops at the first character that is not part of the number. A key followed by no
    // digits gives 0, which differs from the -1 for a missing key.
    return std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

// Averages the middle two when the count is even: 1, 2, 3, 4 gives 2.5. An empty list gives 0.0.
double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// One row: a build, pinned or not.
struct Row {
    std::string label;
    bool win32;
    bool oneCore;
    // The smallest accepted ratio of the straightforward sweep's time to that of the whole execute
    // call.
    double goal;
};

// What one stand-in session measured of its execute call, in seconds and bytes.
struct ExecuteSample {
    bool ok = false;
    bool first = false;  // the first execute of its process
    // The five stages after execute are consecutive and add up to it.
    double execute = 0, intake = 0, settings = 0, maps = 0, sweep = 0, after = 0;
    // How far the peak memory of the process rose during the call, in bytes.
    double peakGrowth = 0;
    // False when an earlier peak may hide part of the growth; the table then says "at least".
    bool peakExact = true;
};

// What one straightforward_run process measured.
struct ReferenceSample {
    bool ok = false;
    // Seconds. Here sweep is the straightforward one, while fastSweep and threads describe the
    // fast one that the same program times.
    double sweep = 0, copy = 0, fastSweep = 0, threads = 0;
    int workers = 0;
};

class Bench {
public:
    explicit Bench(const Options& o) : o_(o) {}

    std::string prefix(const Row& row) const {
        // taskset goes in front of the Wine runner, so that the runner and what it starts inherit
        // the pinning to one processor.
        std::string p = row.oneCore ? "taskset -c " + std::to_string(o_.core) + " " : "";
        if (row.win32) p += quoted(o_.wineRunner) + " ";
        return p;
    }
    std::string build(const Row& row) const { return row.win32 ? o_.win32Build : o_.nativeBuild; }

    // Runs one host process that calls execute the given number of times, and reads its files from
    // the folder. The result may hold fewer samples than asked for, or none when the process
    // failed.
    std::vector<ExecuteSample> runHost(const Row& row, const std::string& phantom, const std::string& folder,
                                       int runs) const {
        const std::string b = build(row);
        const std::string host = b + (row.win32 ? "/testhost/Sulcora.exe" : "/testhost/Sulcora");
        const std::string plugin = b + (row.win32 ? "/Qualmira.dll" : "/Qualmira.so");
        const std::string command = prefix(row) + quoted(host) + " --plugin " + quoted(plugin) + " --phantom " +
                                    phantom + " --out " + quoted(folder) + " --runs " + std::to_string(runs) +
                                    " --time-execute --quiet >/dev/null";
        // Leaving here on failure matters because the folder is used again in each round: its
        // files could still be those of an earlier one.
        if (std::system(command.c_str()) != 0) return {};
        return parseHostSession(folder, runs);
    }

    ReferenceSample runReference(const Row& row, const std::string& phantom) const {
        const std::string b = build(row);
        const std::string program = b + (row.win32 ? "/bench/straightforward_run.exe" : "/bench/straightforward_run");
        const std::string out = o_.workDir + "/straightforward.txt";
        const std::string command =
            prefix(row) + quoted(program) + " --phantom " + phantom + " >" + quoted(out) + " 2>/dev/null";
        // The sample starts with ok false, so a failed process is returned as one to be left out.
        ReferenceSample s;
        if (std::system(command.c_str()) != 0) return s;
        const std::string text = readFile(out);
        s.workers = int(numberAfter(text, "workers "));
        s.threads = double(numberAfter(text, "threads_ns ")) * 1e-9;
        s.fastSweep = double(numberAfter(text, "fast_sweep_ns ")) * 1e-9;
        s.copy = double(numberAfter(text, "copy_ns ")) * 1e-9;
        s.sweep = double(numberAfter(text, "straightforward_sweep_ns ")) * 1e-9;
        // The timing counts only if the program printed "identical 1" and its sweep took a
        // measurable time.
        s.ok = numberAfter(text, "identical ") == 1 && s.sweep > 0;
        return s;
    }

private:
    // Each run's execute measure and the times of the host calls that end its stages: the
    // dimensions line (intake), the last line before the maps (settings), "Starting
    // calculations" (maps and the sweep's buffers), the next call (the sweep and the CSV file).
    static std::vector<ExecuteSample> parseHostSession(const std::string& folder, int runs) {
        std::vector<ExecuteSample> samples;
        const std::string results = readFile(folder + "/results.json");
        std::vector<std::string> lines;
        std::istringstream transcript(readFile(folder + "/transcript.jsonl"));
        for (std::string line; std::getline(transcript, line);) lines.push_back(line);
        std::size_t from = 0;
        for (int run = 0; run < runs; ++run) {
            const std::size_t at = results.find("\"execute\":{\"nanoseconds\":", from);
            if (at == std::string::npos) break;
            // The next search starts one character further on and so finds the following record
            // rather than this one again.
            from = at + 1;
            // The comma at the end keeps run 1 from also matching the lines of run 10.
            const std::string tag = "{\"run\":" + std::to_string(run) + ",";
            std::vector<std::string> calls;
            for (const std::string& line : lines)
                if (line.compare(0, tag.size(), tag) == 0) calls.push_back(line);
            // Passes a window of 400 characters that starts at this run's record. Since
            // numberAfter takes the first match, the fields closest to that start are used.
            ExecuteSample s = parseRun(results.substr(at, 400), calls);
            // The flag follows the run's number and not its place in the list, so when run 0
            // cannot be parsed, no later run is taken for the first.
            s.first = run == 0;
            if (s.ok) samples.push_back(s);
        }
        return samples;
    }

    static ExecuteSample parseRun(const std::string& measure, const std::vector<std::string>& calls) {
        ExecuteSample s;
        const long long executeNs = numberAfter(measure, "\"nanoseconds\":");
        const long long peakBefore = numberAfter(measure, "\"peakBytesBefore\":");
        const long long peakAfter = numberAfter(measure, "\"peakBytesAfter\":");
        const long long resident = numberAfter(measure, "\"residentBytesBefore\":");
        if (executeNs <= 0) return s;
        // The time stamp of a transcript line in seconds. It is subtracted from the execute time
        // below, so both count from the start of the call.
        auto at = [&](std::size_t i) { return double(numberAfter(calls[i], "\"nanoseconds\":")) * 1e-9; };
        // The size of the list stands for "not found", and the checks after the loop rely on that.
        std::size_t dims = calls.size(), firstMap = calls.size(), starting = calls.size();
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (dims == calls.size() && calls[i].find("VTC dimensions") != std::string::npos) dims = i;
            if (firstMap == calls.size() && calls[i].find("NRVMPsOfCurrentVMR") != std::string::npos) firstMap = i;
            // Unlike the two searches above, this one keeps the last match.
            if (calls[i].find("\"Starting calculations\"") != std::string::npos) starting = i;
        }
        // Each index used below must exist: the line before the first map (hence the test for 0)
        // and the line after the start of the calculations. A transcript without them gives a
        // sample that is not ok.
        if (dims >= calls.size() || firstMap == 0 || firstMap >= calls.size() || starting + 1 >= calls.size()) return s;
        // Each stage is the difference of two neighbouring marks. With marks at 0.10, 0.12, 0.20
        // and 0.90 s and an execute of 1.00 s, intake is 0.10, settings 0.02, maps 0.08, sweep
        // 0.70 and after 0.10.
        s.execute = double(executeNs) * 1e-9;
        s.intake = at(dims);
        s.settings = at(firstMap - 1) - at(dims);
        s.maps = at(starting) - at(firstMap - 1);
        s.sweep = at(starting + 1) - at(starting);
        s.after = s.execute - at(starting + 1);
        // Where the peak could not be reset, it is exact only if nothing before had passed it.
        s.peakGrowth = double(peakAfter - peakBefore);
        // Allows a gap of 1 MiB between the old peak and the memory in use. With a peak of 500 MB
        // and 480 MB resident, the call could take 20 MB more without moving the peak, so the
        // growth would be a lower bound.
        s.peakExact = peakBefore - resident < (1 << 20);
        s.ok = true;
        return s;
    }

    // A reference, not a copy: the Options object must outlive the Bench, as it does in main.
    const Options& o_;
};

// The machine's one-minute load average, as text (other builds share it).
std::string loadAverage() {
    std::string text = readFile("/proc/loadavg");
    // The one-minute value is the first field, so the text is cut at the first space.
    return text.substr(0, text.find(' '));
}

std::string ms(double seconds) {
    char text[32];
    // One decimal below 0.1 s and none from there on: 0.0423 s gives "42.3 ms" and 1.234 s gives
    // "1234 ms".
    std::snprintf(text, sizeof text, seconds < 0.1 ? "%.1f ms" : "%.0f ms", seconds * 1e3);
    return text;
}

std::string ratio(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0fx", value);
    return text;
}

std::string megabytes(double bytes) {
    char text[32];
    // A megabyte is 1024 * 1024 bytes here.
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const Usage usage = executeTableUsage();
    CommandLine line;
    const int answered = parseOrAnswer(usage, argc, argv, 1, line);
    if (answered >= 0) return answered;
    const Options o = optionsOf(line);
    // Native and Win32 rows are both on by default, so all three paths are required unless one
    // kind is switched off. Stopping here avoids starting commands built from an empty path.
    if ((o.native && o.nativeBuild.empty()) || (o.win32 && (o.win32Build.empty() || o.wineRunner.empty()))) {
        std::fprintf(stderr,
                     "execute_table: give the build folders (and the Wine runner for Win32) "
                     "(execute_table --help lists the options)\n");
        return 2;
    }
    std::system(("mkdir -p " + quoted(o.workDir)).c_str());
    Bench bench(o);

    std::vector<Row> rows;
    if (o.native) {
        // Each kind of build gets a row on all processors and a pinned one, with a lower goal for
        // the single processor.
        rows.push_back({"native x86-64", false, false, 80});
        rows.push_back({"native x86-64", false, true, 10});
    }
    if (o.win32) {
        rows.push_back({"Win32 DLL under Wine", true, false, 40});
        rows.push_back({"Win32 DLL under Wine", true, true, 8});
    }

    std::printf(
        "Whole run: `execute` on one %s VTC (the stand-in host's phantom) with the default settings, timed by\n"
        "the stand-in host around the call; alternating round by round with a process that times the\n"
        "straightforward sweep on the same values. Medians of %d rounds, each one host process calling\n"
        "`execute` %d times and one process timing the straightforward sweep.\n\n",
        o.phantom.c_str(), o.rounds, o.runs);
    struct Result {
        Row row;
        std::vector<ExecuteSample> runs;
        std::vector<ReferenceSample> references;
    };
    std::vector<Result> results;
    // Read before the first round; the second reading is made when the line is printed, after the
    // last one.
    const std::string loadBefore = loadAverage();
    // Every round visits every row, so that the machine's other work weighs on all rows alike.
    for (const Row& row : rows) results.push_back(Result{row, {}, {}});
    for (int round = 0; round < o.rounds; ++round) {
        for (Result& r : results) {
            const Row& row = r.row;
            // A folder for each row, such as native-one, which later rounds write into again.
            const std::string folder =
                o.workDir + "/" + (row.win32 ? "win32" : "native") + (row.oneCore ? "-one" : "-all");
            const std::vector<ExecuteSample> e = bench.runHost(row, o.phantom, folder, o.runs);
            const ReferenceSample f = bench.runReference(row, o.phantom);
            // Samples of all rounds go into one list: 9 rounds of 3 calls give up to 27, of which
            // up to 9 are first calls.
            r.runs.insert(r.runs.end(), e.begin(), e.end());
            // A failed process adds nothing, so the medians cover the rounds that succeeded.
            if (f.ok) r.references.push_back(f);
            std::string times;
            for (const ExecuteSample& x : e) times += " " + ms(x.execute);
            std::fprintf(stderr, "execute_table: round %d, %s%s: execute%s, straightforward sweep %s\n", round + 1,
                         row.label.c_str(), row.oneCore ? " (one core)" : "", e.empty() ? " failed" : times.c_str(),
                         f.ok ? ms(f.sweep).c_str() : "failed");
        }
    }

    std::printf("Load average of the machine: %s before, %s after.\n\n", loadBefore.c_str(), loadAverage().c_str());
    std::printf(
        "| build | processors | straightforward sweep | whole `execute` | ratio | goal | met | "
        "copy + straightforward sweep / `execute` | peak memory during `execute` beyond the host's data |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    // Takes the median of one quantity over a list of samples. Being generic, it serves both kinds
    // of sample, with the caller's function choosing the quantity.
    auto pick = [](const auto& samples, auto field) {
        std::vector<double> v;
        for (const auto& s : samples) v.push_back(field(s));
        return median(v);
    };
    for (const Result& r : results) {
        // A ratio needs both sides, so a row that lacks either is reported as failed; the later
        // tables leave it out.
        if (r.runs.empty() || r.references.empty()) {
            std::printf("| %s | %s | failed | | | | | | |\n", r.row.label.c_str(), r.row.oneCore ? "1" : "all");
            continue;
        }
        const double execute = pick(r.runs, [](const ExecuteSample& s) { return s.execute; });
        const double sweep = pick(r.references, [](const ReferenceSample& s) { return s.sweep; });
        // Adds the two within a sample before taking the median, because the sum of two medians
        // can differ from the median of the sums.
        const double copySweep = pick(r.references, [](const ReferenceSample& s) { return s.copy + s.sweep; });
        // Memory from each process's first execute: later ones may stay under an earlier peak.
        std::vector<ExecuteSample> firsts;
        for (const ExecuteSample& s : r.runs)
            if (s.first) firsts.push_back(s);
        const double growth = pick(firsts, [](const ExecuteSample& s) { return s.peakGrowth; });
        bool exact = true;
        // One inexact sample is enough to mark the row's memory as a lower bound.
        for (const ExecuteSample& s : firsts) exact = exact && s.peakExact;
        const int workers = r.references.front().workers;
        // The ratio is rounded for display but compared unrounded: 79.6 against a goal of 80 shows
        // "80x" and "no".
        std::printf("| %s | %s | %s | %s | %s | >= %.0fx | %s | %s | %s%s (%d worker%s at most) |\n",
                    r.row.label.c_str(), r.row.oneCore ? "1 (pinned)" : std::to_string(workers).c_str(),
                    ms(sweep).c_str(), ms(execute).c_str(), ratio(sweep / execute).c_str(), r.row.goal,
                    sweep / execute >= r.row.goal ? "yes" : "no", ratio(copySweep / execute).c_str(),
                    exact ? "" : "at least ", megabytes(growth).c_str(), workers, workers == 1 ? "" : "s");
    }

    // A host often runs the plug-in once per session: the first call of a process stands apart
    // from the later ones, which may find what the first left warm (pages, a thread pool).
    std::printf("\nThe first `execute` of each host process and the later ones (medians):\n\n");
    std::printf("| build | processors | first `execute` | ratio | later `execute` calls | ratio |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Result& r : results) {
        if (r.runs.empty() || r.references.empty()) continue;
        std::vector<double> first, later;
        for (const ExecuteSample& s : r.runs) (s.first ? first : later).push_back(s.execute);
        // The first and the later calls are both compared with this one median, so their ratios
        // differ only through the execute times.
        const double sweep = pick(r.references, [](const ReferenceSample& s) { return s.sweep; });
        const int workers = r.references.front().workers;
        auto cell = [&](const std::vector<double>& v) {
            return v.empty() ? std::string("| |") : "| " + ms(median(v)) + " | " + ratio(sweep / median(v)) + " |";
        };
        // The first cell text ends with a bar and the second begins with one, so the second is
        // printed from its second character on. The temporary strings live until printf returns.
        std::printf("| %s | %s %s%s\n", r.row.label.c_str(),
                    r.row.oneCore ? "1 (pinned)" : std::to_string(workers).c_str(), cell(first).c_str(),
                    cell(later).c_str() + 1);
    }

    std::printf("\nWhere the time of `execute` goes (medians; the stages end at the host calls that close them):\n\n");
    std::printf(
        "| build | processors | intake | settings | maps (host) | sweep and CSV file | rest | "
        "in a process of its own: fast sweep alone | of which starting and joining its workers |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Result& r : results) {
        if (r.runs.empty() || r.references.empty()) continue;
        // Takes a pointer to a member, so one function serves the five stage columns. Each column
        // is a median of its own, so a row need not add up to the median of the whole call.
        auto stage = [&](double ExecuteSample::*field) {
            return ms(pick(r.runs, [field](const ExecuteSample& s) { return s.*field; }));
        };
        const int workers = r.references.front().workers;
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.row.label.c_str(),
                    r.row.oneCore ? "1 (pinned)" : std::to_string(workers).c_str(),
                    stage(&ExecuteSample::intake).c_str(), stage(&ExecuteSample::settings).c_str(),
                    stage(&ExecuteSample::maps).c_str(), stage(&ExecuteSample::sweep).c_str(),
                    stage(&ExecuteSample::after).c_str(),
                    ms(pick(r.references, [](const ReferenceSample& s) { return s.fastSweep; })).c_str(),
                    ms(pick(r.references, [](const ReferenceSample& s) { return s.threads; })).c_str());
    }

    // There is no reference run for this size, so the table gives the time per value instead of a
    // ratio.
    if (o.win32 && o.large) {
        Row row{"Win32 DLL under Wine", true, false, 0};
        std::vector<ExecuteSample> runs;
        for (int round = 0; round < o.largeRounds; ++round) {
            // One execute per process, so each sample is a first call and no earlier call has
            // raised the peak.
            const std::vector<ExecuteSample> e = bench.runHost(row, o.largePhantom, o.workDir + "/win32-large", 1);
            std::fprintf(stderr, "execute_table: 1 GB round %d: execute %s\n", round + 1,
                         e.empty() ? "failed" : ms(e.front().execute).c_str());
            runs.insert(runs.end(), e.begin(), e.end());
        }
        // Reads the sizes back from the text handed to the host, so the figures printed below
        // follow largePhantom when it changes.
        int n[4] = {0, 0, 0, 0};
        std::sscanf(o.largePhantom.c_str(), "%dx%dx%dx%d", &n[0], &n[1], &n[2], &n[3]);
        // The product is formed in double from the first factor on, so it cannot overflow an int.
        const double values = double(n[0]) * n[1] * n[2] * n[3];
        std::printf(
            "\nA VTC whose int16 values alone take %s (%s, %.0f million values), Win32 stand-in host (large-address "
            "aware) under Wine, all processors, medians of %d rounds:\n\n",
            megabytes(values * 2).c_str(), o.largePhantom.c_str(), values / 1e6, o.largeRounds);
        std::printf(
            "| build | whole `execute` | ns per value | sweep and CSV file | peak memory during `execute` beyond "
            "the host's data |\n|---|---|---|---|---|\n");
        if (runs.empty()) {
            std::printf("| %s | failed | | | |\n", row.label.c_str());
        } else {
            const double execute = median([&] {
                std::vector<double> v;
                for (const ExecuteSample& s : runs) v.push_back(s.execute);
                return v;
            }());
            std::vector<double> sweeps, growths;
            for (const ExecuteSample& s : runs) sweeps.push_back(s.sweep), growths.push_back(s.peakGrowth);
            // Time per value comes from the median time: 1 s over 530,841,600 values is about 1.88
            // ns.
            std::printf("| %s | %s | %.2f | %s | %s |\n", row.label.c_str(), ms(execute).c_str(),
                        execute * 1e9 / values, ms(median(sweeps)).c_str(), megabytes(median(growths)).c_str());
        }
    }
    return 0;
}
