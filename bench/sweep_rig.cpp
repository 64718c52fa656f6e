// The benchmarks' data, the timed operations and the table they print.
#include "bench/sweep_rig.h"

#include "tests/support/synthetic_vtc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <fstream>
#endif

// Holds a pointer into rig.host, so it must be made again once that vector is reassigned.
SweepInput sweepInputOf(const SweepRig& rig) {
    SweepInput d{};
    d.dimX = rig.dimX;
    d.dimY = rig.dimY;
    d.dimZ = rig.dimZ;
    d.volumeCount = rig.volumes;
    d.vtcValues = rig.host.data();
    d.maxDeviation = rig.maxDeviation;
    d.spikeDefinition = rig.spikeDefinition;
    return d;
}

SweepOutput sweepOutputOf(SweepRig& rig) {
    SweepOutput d{};
    d.tsnrValues = rig.tsnr.data();
    // sizeRig sizes this vector whatever the flag says, so autocorrMap alone decides between the
    // buffer and null.
    d.autocorrValues = rig.autocorrMap ? rig.autocorr.data() : nullptr;
    d.outlierValues = rig.outlier.data();
    d.timeCourse = rig.timeCourse.data();
    d.outlierCounts = rig.outlierCounts.data();
    d.spikeCounts = rig.spikeCounts.data();
    return d;
}

namespace {

// Both run functions call this first, so counts left by an earlier run cannot carry over into the
// next one's comparison.
void clearCounts(SweepRig& rig) {
    std::memset(rig.outlierCounts.data(), 0, rig.outlierCounts.size() * sizeof(std::int32_t));
    std::memset(rig.spikeCounts.data(), 0, rig.spikeCounts.size() * sizeof(std::int32_t));
}

}  // namespace

// The host vector gets its full size first because the fill writes through a bare pointer; the
// copy comes last because it must see the filled values.
void makeRig(SweepRig& rig, bool brightEverywhere, int maxWorkers) {
    rig.host.assign(rig.values(), 0);
    fillSyntheticHead(rig.dimX, rig.dimY, rig.dimZ, rig.volumes, brightEverywhere, 2024, rig.host.data());
    sizeRig(rig, maxWorkers);
    makeConvertedCopy(rig);
}

// Every 16-bit integer is exact in single precision, so the copy loses nothing. It must be made
// again after any change to host, or the two sweeps would work on different data.
void makeConvertedCopy(SweepRig& rig) { rig.converted.assign(rig.host.begin(), rig.host.end()); }

// Leaves host and converted alone, so a caller can supply its own values and call only this.
void sizeRig(SweepRig& rig, int maxWorkers) {
    const std::size_t T = std::size_t(rig.volumes);
    rig.tsnr.assign(rig.voxels(), 0.0f);
    rig.autocorr.assign(rig.voxels(), 0.0f);
    rig.outlier.assign(rig.voxels(), 0.0f);
    rig.timeCourse.assign(T, 0.0f);
    rig.outlierCounts.assign(T, 0);
    rig.spikeCounts.assign(T, 0);
    // One block of fastSweepWorkerBytes per worker, so later calls of runFastSweep must not ask
    // for more than maxWorkers.
    rig.scratch.assign(std::size_t(maxWorkers) * fastSweepWorkerBytes(rig.volumes), 0);
}

double assessedFraction(const SweepRig& rig) {
    std::size_t assessed = 0;
    const std::size_t T = std::size_t(rig.volumes);
    for (std::size_t v = 0; v < rig.voxels(); ++v) {
        double mean = 0.0;
        // A voxel's volumes lie next to each other: with T = 300, voxel 2 at volume 5 is element
        // 605.
        for (std::size_t t = 0; t < T; ++t) mean += rig.host[v * T + t];
        // Strictly above: a mean of exactly 100 is not counted.
        if (mean / double(T) > 100.0) ++assessed;
    }
    return double(assessed) / double(rig.voxels());
}

// Takes its values from converted, so makeConvertedCopy must have run since host last changed.
void runReferenceSweep(SweepRig& rig) {
    clearCounts(rig);
    sweepVoxelsReference(sweepInputOf(rig), rig.converted.data(), sweepOutputOf(rig));
}

void runFastSweep(SweepRig& rig, SweepTarget target, int workers) {
    clearCounts(rig);
    sweepVoxelsFast(sweepInputOf(rig), sweepOutputOf(rig), target, workers, rig.scratch.data());
}

std::int32_t runPlainSum(const SweepRig& rig) {
    const std::int16_t* x = rig.host.data();
    const std::size_t n = rig.values();
    std::int32_t s[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) s[k] += x[i + k];
    // Takes the remainder of up to seven values: with n = 19 the blocks cover 16 and the last
    // three go into s[0].
    for (; i < n; ++i) s[0] += x[i];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

SweepOutputs outputsOf(const SweepRig& rig) {
    SweepOutputs o;
    o.tsnr = rig.tsnr;
    // Left empty when the map is off, so sameBits finds two empty vectors equal and leftover
    // contents play no part.
    if (rig.autocorrMap) o.autocorr = rig.autocorr;
    o.outlier = rig.outlier;
    o.timeCourse = rig.timeCourse;
    o.outlierCounts = rig.outlierCounts;
    o.spikeCounts = rig.spikeCounts;
    return o;
}

namespace {
// Compares bit patterns, not numbers: 0.0 and -0.0 differ, while NaNs with the same bits match.
// The empty check keeps a possibly null data() away from memcmp.
bool sameFloatBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}
}  // namespace

bool sameBits(const SweepOutputs& a, const SweepOutputs& b) {
    return sameFloatBits(a.tsnr, b.tsnr) && sameFloatBits(a.autocorr, b.autocorr) && sameFloatBits(a.outlier, b.outlier) &&
           sameFloatBits(a.timeCourse, b.timeCourse) && a.outlierCounts == b.outlierCounts && a.spikeCounts == b.spikeCounts;
}

#if defined(_WIN32)
std::size_t peakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    // A failed query gives 0, which measureSweepMemory takes as unknown.
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}
std::size_t currentResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}
// Returning false makes measureSweepMemory use the earlier peak as its baseline.
bool resetPeakResident() { return false; }
#else
namespace {
// Finds the line starting with key and parses the number after it; strtoull skips the blanks and
// stops at the unit, so "VmRSS:   1234 kB" gives 1234. A file that cannot be opened or a missing
// key gives 0.
std::size_t statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, keyLength, key) == 0) return std::size_t(std::strtoull(line.c_str() + keyLength, nullptr, 10));
    return 0;
}
}  // namespace
std::size_t peakResidentBytes() { return statusKilobytes("VmHWM:") * 1024; }
std::size_t currentResidentBytes() { return statusKilobytes("VmRSS:") * 1024; }
// On Linux, writing 5 here lowers VmHWM to the current resident size, so a later peak reflects
// only what came after.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear);
}
#endif

namespace {

// Counts 1,048,576 bytes to the megabyte: 88,473,600 bytes print as "84.4 MB".
std::string megabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

std::string kilobytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    return text;
}

}  // namespace

std::string measureSweepMemory(SweepRig& rig, SweepTarget target, int workers) {
    // Read before the reset, which would otherwise wipe out the earlier peak.
    const std::size_t peakBefore = peakResidentBytes();
    const bool reset = resetPeakResident();
    // After a reset, growth counts from current use. Without one it counts from the earlier peak,
    // so a sweep that stays below that peak shows as +0.0 KB.
    const std::size_t start = reset ? currentResidentBytes() : peakBefore;
    runFastSweep(rig, target, workers);
    const std::size_t peakAfter = peakResidentBytes();
    const double scratch = double(fastSweepWorkerBytes(rig.volumes));
    // Sizes follow from the element types: 2 bytes per host value, 4 per map or copied value. The
    // default grid has 147,456 voxels, so its two maps take 1,179,648 bytes, shown as 1.1 MB.
    std::string text = "Memory: host data " + megabytes(double(rig.values()) * 2) + ", maps " +
                       megabytes(double(rig.voxels()) * 4 * (rig.autocorrMap ? 3 : 2)) + "; the fast sweep's scratch " +
                       kilobytes(scratch) + " per worker (" + kilobytes(scratch * workers) + " for " +
                       std::to_string(workers) + "); the straightforward sweep's own copy " +
                       megabytes(double(rig.values()) * 4) + ".\n";
    // Zero means the platform gave no figure, so the sentence is left out.
    if (peakAfter != 0) {
        text += "Process peak resident: " + megabytes(double(start)) + " before the fast sweep on " +
                std::to_string(workers) + " workers, " + megabytes(double(peakAfter)) + " after it: +" +
                kilobytes(double(peakAfter) - double(start)) + " while it ran (scratch and thread stacks)" +
                (reset ? "" : ", measured against the earlier peak") + ".\n";
    }
    return text;
}

std::string scenarioTitle(const SweepRig& rig, bool brightEverywhere, SweepTarget target, int workers) {
    char title[320];
    // snprintf cuts the text to fit the buffer. assessedFraction reads every host value, so
    // building a title costs a full pass over the data.
    std::snprintf(title, sizeof title,
                  "Sweep of %d x %d x %d voxels x %d volumes (%lu values): %s, %.1f%% of voxels with mean above "
                  "100, maps TSNR + outliers%s; %s, %d processors",
                  int(rig.dimX), int(rig.dimY), int(rig.dimZ), int(rig.volumes), (unsigned long)rig.values(),
                  brightEverywhere ? "bright everywhere" : "head in a dim background", 100.0 * assessedFraction(rig),
                  rig.autocorrMap ? " + autocorrelation" : "", sweepTargetName(target), workers);
    return title;
}

void printTable(const SweepRig& rig, const std::string& title, SweepTarget target, int workers, const SweepTimings& t,
                bool identical, const std::string& memoryText) {
    struct Line {
        std::string name;
        double seconds;
    };
    std::vector<Line> lines;
    lines.push_back({"straightforward sweep", t.reference});
    // Zero marks a line that was not measured separately because SSE2 is itself the best target.
    if (t.sse2One > 0) lines.push_back({"fast sweep, SSE2, 1 worker", t.sse2One});
    lines.push_back({std::string("fast sweep, ") + sweepTargetName(target) + ", 1 worker", t.fastOne});
    // With one worker this label would otherwise match the line above, hence the added "(all
    // processors)".
    lines.push_back({std::string("fast sweep, ") + sweepTargetName(target) + ", " + std::to_string(workers) +
                         (workers == 1 ? " worker (all processors)" : " workers"),
                     t.fastAll});
    lines.push_back({"plain sum over the host's values (1 thread)", t.plainSum});

    const double values = double(rig.values());
    std::printf("\n%s\n\n", title.c_str());
    std::printf("| %-58s | %10s | %12s | %12s |\n", "measurement", "ms", "ns per value", "ref. / this");
    // Each dash run is its column's width plus the two spaces around it, such as 58 + 2 = 60;
    // change them together with the formats.
    std::printf("|%s|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(12, '-').c_str(),
                std::string(14, '-').c_str(), std::string(14, '-').c_str());
    // With 44,236,800 values and a reference of 2 s, a line of 0.1 s prints 100.00 ms, 2.261 ns
    // per value and a ratio of 20.0. A time of zero prints 0.0 instead of dividing by it.
    for (const Line& line : lines)
        std::printf("| %-58s | %10.2f | %12.3f | %12.1f |\n", line.name.c_str(), line.seconds * 1e3,
                    line.seconds * 1e9 / values, line.seconds > 0 ? t.reference / line.seconds : 0.0);
    std::printf("\n");
    std::printf("Every map value, count and the time course bit-identical to the straightforward sweep: %s.\n",
                identical ? "yes" : "NO");
    std::printf("%s", memoryText.c_str());
    // Pushes the table out at once even when stdout is a pipe or file, before a further scenario
    // starts its long measurements.
    std::fflush(stdout);
}
