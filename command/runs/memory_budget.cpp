// The memory one input's run needs and may have.
#include "command/runs/memory_budget.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "command/runs/input_run.h"
#include "nifti/nifti_reader.h"

namespace {

// A "Key:   N kB" line of a /proc file, in bytes.
bool procValue(const char* file, const char* key, std::uint64_t& bytes) {
    std::ifstream in(file);
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(in, line)) {
        // The key has to begin the line and be followed at once by its colon, so a longer key that
        // merely starts with the same letters is passed over.
        if (line.compare(0, length, key) != 0 || line.size() <= length || line[length] != ':') continue;
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str() + length + 1, "%llu", &kb) != 1) return false;
        bytes = std::uint64_t(kb) * 1024;
        return true;
    }
    return false;
}

// Reads the first word of a one-value file. "max", which version 2 writes for no limit, counts as
// no number, so cgroupRoom goes on to its next candidate.
bool fileNumber(const std::string& path, std::uint64_t& value) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return false;
    unsigned long long n = 0;
    if (std::sscanf(text.c_str(), "%llu", &n) != 1) return false;
    value = n;
    return true;
}

// This process's control group's room: limit less use (version 2, or version 1's memory controller).
bool cgroupRoom(std::uint64_t& room) {
    std::ifstream in("/proc/self/cgroup");
    std::string line, unified, v1;
    // A version 2 line reads "0::/path", a version 1 line "5:memory:/path"; either way the path
    // keeps its leading slash, to be joined straight to the mount point.
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "0::") == 0) unified = line.substr(3);
        const std::size_t at = line.find(":memory:");
        if (at != std::string::npos) v1 = line.substr(at + 8);
    }
    std::uint64_t limit = 0, used = 0;
    // The group's own folder is tried before the mount's root; limit and use must both be readable
    // in the same folder to count.
    for (const std::string& base : {"/sys/fs/cgroup" + unified, std::string("/sys/fs/cgroup")}) {
        if (fileNumber(base + "/memory.max", limit) && fileNumber(base + "/memory.current", used)) {
            // Use can stand above a limit; the unsigned difference would then wrap to a huge room,
            // so it becomes 0.
            room = limit > used ? limit - used : 0;
            return true;
        }
    }
    // A container sees its own group at the root of the controller's mount.
    for (const std::string& base : {"/sys/fs/cgroup/memory" + v1, std::string("/sys/fs/cgroup/memory")}) {
        // Version 1 has no word for "no limit" and gives a number near 2^63 instead, so 2^60 and
        // above is taken as none.
        if (fileNumber(base + "/memory.limit_in_bytes", limit) && fileNumber(base + "/memory.usage_in_bytes", used) &&
            limit < (std::uint64_t(1) << 60)) {
            room = limit > used ? limit - used : 0;
            return true;
        }
    }
    return false;
}

// Rounds up, so a single byte shows as 1 MiB.
std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

// For 64 x 64 x 30 voxels and 200 volumes: 49152000 + 7864320 + 201326592 = 258342912 bytes, shown
// as 247 MiB.
std::uint64_t memoryNeeded(std::uint64_t voxels, std::uint64_t volumes) {
    return kBytesPerValue * voxels * volumes + kBytesPerVoxel * voxels + kBytesPerRun;
}

// Starts from UINT64_MAX and lets each limit that can be read replace the one before only when it
// is smaller, so bytes, text and shared flag describe the same limit.
MemoryRoom memoryRoom(int share) {
    MemoryRoom room;
    const std::uint64_t runs = share > 1 ? std::uint64_t(share) : 1;
    const char* shared = share > 1 ? ", shared among the inputs running at once" : "";
    std::uint64_t bytes = 0;
    if (procValue("/proc/meminfo", "MemAvailable", bytes) && bytes / runs < room.bytes) {
        room.bytes = bytes / runs;
        room.limit = std::string("the memory available (MemAvailable in /proc/meminfo") + shared + ")";
        room.shared = share > 1;
    }
    if (cgroupRoom(bytes) && bytes / runs < room.bytes) {
        room.bytes = bytes / runs;
        room.limit = std::string("the control group's memory limit") + shared;
        room.shared = share > 1;
    }
    struct rlimit limit;
    std::uint64_t mapped = 0;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && procValue("/proc/self/status", "VmSize", mapped)) {
        // Not divided by `runs`: this limit holds for each process by itself. Clearing `shared`
        // also keeps memoryProblem from suggesting --jobs 1, which would not raise it.
        const std::uint64_t left = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
        if (left < room.bytes) {
            room.bytes = left;
            room.limit = "the address-space limit (ulimit -v)";
            room.shared = false;
        }
    }
    return room;
}

std::string memoryProblem(const std::string& label, std::uint64_t needed, const MemoryRoom& room) {
    if (room.bytes == UINT64_MAX || needed <= room.bytes) return {};
    return "cannot run on " + label + ": it needs about " + mebibytes(needed) + " of memory and " + mebibytes(room.bytes) +
           " are left by " + room.limit + (room.shared ? "; --jobs 1 gives it all" : "");
}

std::string inputMemoryProblem(const PlannedInput& input, const RunSettings& settings, int share) {
    std::uint64_t voxels = 0, volumes = 0;
    if (input.path.empty()) {
        voxels = std::uint64_t(settings.phantom.nx) * std::uint64_t(settings.phantom.ny) * std::uint64_t(settings.phantom.nz);
        volumes = std::uint64_t(settings.phantom.nt);
    } else {
        NiftiInput* opened = nullptr;
        NiftiHeader header;
        std::string error;
        if (!hasNiftiName(input.path) || !openNiftiInput(input.path, opened, header, error, 1)) return {};
        closeNiftiInput(opened);
        // dim[0] is the number of dimensions; below four there is no volume count in dim[4] to
        // reckon with.
        if (header.dim[0] < 4) return {};
        for (int i = 1; i <= 3; ++i) voxels = (i == 1 ? 1 : voxels) * std::uint64_t(header.dim[i]);
        // The test below divides instead of multiplying, so no product can overflow before it is
        // checked.
        volumes = std::uint64_t(header.dim[4]);
        // Beyond what the host holds the load refuses it by its size alone.
        if (voxels == 0 || volumes > (std::uint64_t(1) << 30) / voxels) return {};
    }
    return memoryProblem(input.label, memoryNeeded(voxels, volumes), memoryRoom(share));
}
