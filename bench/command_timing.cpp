// The command's benchmarks' shared pieces.
#include "command_timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

// Writes a generated NIfTI series through zlib, and runs commands as child processes to measure
// what they cost. writeSeries sends the bytes of niftiHeader and then one volume after another, so
// that memory holds a single volume. costOfCommand builds a SpawnLists, spawns the program with
// its output discarded and waits for it, and timedCommand keeps just the wall time of that. A
// negative time stands for failure, and median gives the same -1 for an empty list.
extern char** environ;

namespace {

std::vector<unsigned char> niftiHeader(int nx, int ny, int nz, int nt) {
    std::vector<unsigned char> h(352, 0);
    auto put32 = [&h](std::size_t at, std::int32_t v) { std::memcpy(&h[at], &v, 4); };
    auto put16 = [&h](std::size_t at, std::int16_t v) { std::memcpy(&h[at], &v, 2); };
    auto putF = [&h](std::size_t at, float v) { std::memcpy(&h[at], &v, 4); };
    put32(0, 348);
    // The first entry is the number of dimensions in use. Sizes are narrowed to int16 here, so
    // none may exceed 32767.
    const std::int16_t dims[8] = {4, std::int16_t(nx), std::int16_t(ny), std::int16_t(nz), std::int16_t(nt), 1, 1, 1};
    for (int i = 0; i < 8; ++i) put16(40 + 2 * i, dims[i]);
    put16(70, 4);   // int16
    put16(72, 16);  // bits per value
    const float pixdim[8] = {1, 3, 3, 3, 2, 1, 1, 1};
    for (int i = 0; i < 8; ++i) putF(76 + 4 * i, pixdim[i]);
    putF(108, 352.0f);  // vox_offset
    putF(112, 1.0f);    // scl_slope
    h[123] = 10;        // mm and seconds
    put16(254, 1);      // sform: scanner
    // The offsets put the scanner origin at the middle of the grid: with nx = 64 the offset is -96
    // mm, so voxel 32 lands at 32 * 3 - 96 = 0.
    const float rows[3][4] = {{3, 0, 0, -1.5f * nx}, {0, 3, 0, -1.5f * ny}, {0, 0, 3, -1.5f * nz}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) putF(280 + 16 * r + 4 * c, rows[r][c]);
    std::memcpy(&h[344], "n+1\0", 4);
    return h;
}

}  // namespace

bool writeSeries(const std::string& path, int nx, int ny, int nz, int nt) {
    gzFile out = gzopen(path.c_str(), "wb6");
    if (out == nullptr) return false;
    std::vector<unsigned char> header = niftiHeader(nx, ny, nz, nt);
    bool ok = gzwrite(out, header.data(), unsigned(header.size())) == int(header.size());
    std::vector<std::int16_t> slab(std::size_t(nx) * ny * nz);
    // A fixed start makes the values the same for the same sizes.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const double cx = nx / 2.0, cy = ny / 2.0, cz = nz / 2.0;
    for (int t = 0; t < nt && ok; ++t) {
        std::size_t i = 0;
        for (int z = 0; z < nz; ++z)
            for (int y = 0; y < ny; ++y)
                for (int x = 0; x < nx; ++x, ++i) {
                    const double dx = (x - cx) / (0.42 * nx), dy = (y - cy) / (0.46 * ny), dz = (z - cz) / (0.43 * nz);
                    const bool inside = dx * dx + dy * dy + dz * dz < 1.0;
                    state = state * 6364136223846793005ull + 1442695040888963407ull;
                    // Uses upper bits of the state, since the low bits of such a generator repeat
                    // after few steps. The noise spans -30 to 30 inside and -6 to 6 outside.
                    const double noise = (double((state >> 33) & 0xFFFF) / 65536.0 - 0.5) * (inside ? 60.0 : 12.0);
                    double value = (inside ? 1000.0 + 0.05 * t : 20.0) + noise;
                    if (z == nz / 2 && t == 250 && inside) value += 120.0;
                    slab[i] = std::int16_t(value);
                }
        ok = gzwrite(out, slab.data(), unsigned(slab.size() * 2)) == int(slab.size() * 2);
    }
    // gzclose stands first so that it runs even after a failed write; it also flushes what zlib
    // still buffers, so its result counts too.
    return gzclose(out) == Z_OK && ok;
}

CommandCost costOfCommand(const std::vector<std::string>& words, bool allowFailure,
                          const std::vector<std::string>& extraEnv) {
    SpawnLists lists(words, extraEnv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = 0;
    struct rusage usage {};
    // The chain stops at the first failure, so pid is read only after a successful spawn. A child
    // ended by a signal counts as failed whatever allowFailure says.
    bool ok = posix_spawnp(&pid, lists.argv[0], &actions, nullptr, lists.argv.data(), lists.envp.data()) == 0 &&
              ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
              (WEXITSTATUS(status) == 0 || (allowFailure && WEXITSTATUS(status) == 1));
    posix_spawn_file_actions_destroy(&actions);
    CommandCost cost;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.seconds = ok ? seconds : -1.0;
    cost.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_utime.tv_usec) / 1e6 +
                      double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
    cost.peakBytes = double(usage.ru_maxrss) * 1024.0;  // kilobytes on Linux
    return cost;
}

double timedCommand(const std::vector<std::string>& words, bool allowFailure, const std::vector<std::string>& extraEnv) {
    return costOfCommand(words, allowFailure, extraEnv).seconds;
}

SpawnLists::SpawnLists(const std::vector<std::string>& words, const std::vector<std::string>& extraEnv)
    : environment(extraEnv) {
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    for (char** at = environ; *at != nullptr; ++at) environment.push_back(*at);
    // Pointers are taken only once environment is complete, because a later push_back could move
    // the strings.
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the middle two: 1, 2, 3, 4 gives 3.
    return values.empty() ? -1.0 : values[values.size() / 2];
}
