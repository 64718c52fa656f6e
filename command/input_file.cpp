// Files the command reads for the user.
#include "command/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// An empty text means a regular file; folders get a wording of their own.
std::string kindProblem(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    return {};
}

// The largest unit that divides the size exactly is used, so nothing is rounded: 1048576 is "1
// MiB", 1572864 is "1536 KiB" and 1500 is "1500 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string systemProblem(int number) {
    return number == ENOENT ? std::string("no such file") : std::string(std::strerror(number));
}

}  // namespace

// Gives an empty text when the file can be read. `what` is put straight before the path, so it
// must bring its own trailing space.
std::string inputFileProblem(const std::string& path, const std::string& what) {
    struct stat info;
    std::string problem;
    if (::stat(path.c_str(), &info) != 0) {
        problem = systemProblem(errno);
    } else {
        problem = kindProblem(info);
        if (problem.empty() && ::access(path.c_str(), R_OK) != 0) problem = systemProblem(errno);
    }
    return problem.empty() ? problem : "cannot open " + what + path + ": " + problem;
}

bool readBoundedFile(const std::string& path, std::size_t limit, const std::string& what, std::string& bytes,
                     std::string& error) {
    std::string problem = inputFileProblem(path, what);
    if (!problem.empty()) {
        error = problem;
        return false;
    }
    // Without blocking: a FIFO put in its place after the check is refused, not waited for.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    // The kind is checked again on the open descriptor, since the path may name another file by
    // now than the one inputFileProblem saw.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = fd < 0 ? systemProblem(errno) : "it is not a regular file";
    }
    bytes.clear();
    char buffer[65536];
    while (problem.empty()) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read cut short by a signal is repeated; it is neither an error nor the end of the
        // file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = systemProblem(errno);
        if (got <= 0) break;
        // Tested before appending, so `bytes` never grows beyond `limit`; a file of exactly
        // `limit` bytes is accepted.
        if (bytes.size() + std::size_t(got) > limit) {
            problem = "it is larger than " + sizeText(limit);
            break;
        }
        bytes.append(buffer, std::size_t(got));
    }
    // Reached on success and failure alike. After a failure `bytes` may hold the part read so far,
    // so callers must go by the return value.
    if (fd >= 0) ::close(fd);
    if (!problem.empty()) error = "cannot use " + what + path + ": " + problem;
    return problem.empty();
}
