// Whole-file writes.
#include "common/whole_file.h"

#include "common/system_reason.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string writeFailure(const std::string& path, int number) {
    // Some systems' calls leave no reason (errno 0): the path alone then.
    return "cannot write " + path + (number != 0 ? ": " + systemReason(number, path) : std::string());
}

bool writeWholeFile(const std::string& path, const std::string& content, std::string& error, const FileCalls& calls) {
    OpenedFile file{};
    errno = 0;
    if (!openFile(file, calls, path.c_str(), FileOpening::kReplacing)) {
        error = writeFailure(path, errno);
        return false;
    }
    errno = 0;
    bool ok = writeFile(file, content.data(), content.size());
    int number = ok ? 0 : errno;
    errno = 0;
    // The close may report a write the system deferred (a full disk over the network, say).
    if (!closeFile(file) && ok) ok = false, number = errno;
    if (!ok) error = writeFailure(path, number);
    return ok;
}

bool writeAllTo(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}
