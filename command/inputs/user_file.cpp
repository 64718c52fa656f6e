// Files the command reads for the user.
#include "command/inputs/user_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nifti/input_file.h"

namespace {

// Decides whether a path can be read as an input file and reads it within a bound. An empty string
// means "no problem" throughout, so each check runs only while the text is still empty. The
// reading function repeats the path check itself, then opens the file, and compares its size with
// the limit before any buffer is made.
std::string kindProblem(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    return {};
}

std::string sizeText(std::size_t bytes) {
    // Only whole units are shortened, so the limit is never rounded: 1048576 gives "1 MiB", 1536
    // stays "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string systemProblem(int number) {
    return number == ENOENT ? std::string("no such file") : std::string(std::strerror(number));
}

}  // namespace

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
    // Opened as the reader opens its files: a FIFO put in its place after the check is refused,
    // not waited for.
    InputFile file;
    if (!openInputFile(path, file, error)) return false;
    bool ok = file.size <= limit;
    if (!ok) error = "cannot use " + what + path + ": it is larger than " + sizeText(limit);
    std::size_t got = 0;
    if (ok) {
        bytes.assign(std::size_t(file.size), '\0');
        ok = readInputFile(file, &bytes[0], bytes.size(), got, error);
        // Cut to what was really read, also when the read failed.
        bytes.resize(got);
    }
    // Reached after a refused size and a failed read too, so an opened file is closed on each
    // path.
    closeInputFile(file);
    return ok;
}
