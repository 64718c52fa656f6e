// index.html in --out after a run of several inputs, and the index earlier versions wrote.
#include "command/products/out_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "command/products/group_report.h"
#include "command/products/pages/index_page.h"

namespace {

// The line after the doctype by which earlier versions knew an index as their own.
constexpr char kEarlierSignature[] =
    "<!-- qualmira run: the index of the runs in this folder; the next run of several inputs replaces it -->";

// The first bytes of a regular file, not following a link; false when it is not one.
bool readStart(const std::string& path, std::string& start) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[512];
    start.clear();
    while (ok && start.size() < sizeof buffer) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer - start.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        start.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::string outIndexHtml(const std::vector<InputResult>& results) {
    return indexPageHtml(groupReportPage(results));
}

bool isEarlierIndex(const std::string& start) {
    const std::string expected = std::string("<!DOCTYPE html>\n") + kEarlierSignature + "\n";
    return start.compare(0, expected.size(), expected) == 0;
}

bool holdsEarlierIndex(const std::string& out) {
    std::string start;
    return readStart(out + "/" + kIndexName, start) && isEarlierIndex(start);
}
