// index.html in --out after a run of several inputs.
#include "command/out_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "command/pages/html_text.h"
#include "command/pages/index_page.h"
#include "command/pages/report_page.h"
#include "command/user_paths.h"

namespace {

// Builds the page that lists a run's inputs and puts it into the output folder without replacing a
// page it does not recognise. outIndexHtml turns each result into a row through rowOf, with fixed1
// shortening the TSNR shown, and returns the HTML. writeOutIndex takes that text, has readStart
// fetch the beginning of an existing page to judge whose it is, writes a temporary file through
// writeAll and moves only a complete one into place. Problems come back as an outcome with a
// sentence in `note`.
std::string fixed1(double value) {
    if (!std::isfinite(value)) return htmlNumber(value);
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

// The eight cells must stay in the order of `heading` and `numeric` in outIndexHtml, which pair
// with them by position only. A result without records or summary still gets all eight, with "-"
// for what is missing, so later columns do not shift.
std::vector<IndexCell> rowOf(const InputResult& r) {
    // Below the index's folder: a dataset's runs lie below their subject and session.
    const std::string folder = r.subfolder.empty() ? fileNameOf(r.folder) : r.subfolder;
    const ProductRecord& p = r.products;
    const RunSummary& s = p.summary;
    const bool summary = r.haveRecords && p.haveSummary;
    auto number = [](const std::string& text) { return IndexCell{text, text, ""}; };
    const IndexCell none{"-", "", ""};
    std::vector<IndexCell> row;
    row.push_back({r.label, "", r.haveRecords ? folder + "/" + kReportName : ""});
    // Casting the first factor makes the whole product 64-bit: 256 x 256 x 200 x 300 is
    // 3,932,160,000, more than a 32-bit int holds.
    row.push_back(summary ? IndexCell{dimensionsText(s), std::to_string(std::int64_t(s.dims[0]) * s.dims[1] * s.dims[2] *
                                                                         s.dims[3]), ""}
                          : none);
    row.push_back(summary && s.haveTsnr ? IndexCell{fixed1(s.medianTsnr), htmlNumber(s.medianTsnr), ""} : none);
    row.push_back(summary && s.haveCounts ? number(std::to_string(s.volumesWithOutliers)) : none);
    row.push_back(summary && s.haveCounts ? number(std::to_string(s.totalSpikes)) : none);
    row.push_back({resultText(r), "", ""});
    IndexCell picture{"-", "", ""}, csv{"-", "", ""};
    if (r.haveRecords && p.quicklook.written) picture = {"quicklook.png", "", folder + "/quicklook.png"};
    if (r.haveRecords && !r.csvName.empty()) csv = {r.csvName, "", folder + "/" + r.csvName};
    row.push_back(picture);
    row.push_back(csv);
    return row;
}

// The first bytes of a regular file, not following a link; false when it is not one.
bool readStart(const std::string& path, std::string& start) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // reject it.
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

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from `done`; a return of 0
        // counts as failure, which keeps it from spinning.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

std::string outIndexHtml(const std::vector<InputResult>& results) {
    IndexPage page;
    page.title = "Qualmira: " + std::to_string(results.size()) + " inputs";
    page.heading = {"input", "dimensions", "median TSNR", "volumes with outliers", "spikes", "result", "picture",
                    "counts"};
    page.numeric = {false, true, true, true, true, false, false, false};
    for (const InputResult& r : results) page.rows.push_back(rowOf(r));
    return indexPageHtml(page);
}

IndexOutcome writeOutIndex(const std::string& out, const std::string& html, std::string& note) {
    const std::string path = out + "/" + kIndexName;
    const std::string shown = shownPath(path);
    struct stat info;
    // lstat looks at the name itself, so a symbolic link counts as present and fails the S_ISREG
    // test below.
    const bool present = ::lstat(path.c_str(), &info) == 0;
    std::string start;
    if (present && !(S_ISREG(info.st_mode) && readStart(path, start) && isCommandIndex(start))) {
        note = shown + " is not an index this command wrote; it is left as it is and no index is written";
        return IndexOutcome::notOurs;
    }
    // In the target's own folder, because link and rename cannot cross file systems. mkstemp fills
    // in the X's, so `temporary` then holds the real name.
    std::string temporary = out + "/.index.html.XXXXXX";
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0) {
        note = "cannot write " + shown + ": " + std::strerror(errno);
        return IndexOutcome::failed;
    }
    // mkstemp makes the file readable by its owner only; a page is for everyone who may read the folder.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, html);
    const int writeErrno = errno;
    // close stands first so that it runs even after a failed write; its own failure counts too, as
    // some file systems report a lost write only there.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        note = "cannot write " + shown + ": " + std::strerror(writeErrno);
        return IndexOutcome::failed;
    }
    // Where there was none, a link puts it in place only if none appeared meanwhile; our own is replaced.
    if (!present) {
        if (::link(temporary.c_str(), path.c_str()) != 0) {
            const int linkErrno = errno;
            ::unlink(temporary.c_str());
            note = linkErrno == EEXIST ? shown + " appeared while the index was written; it is left as it is"
                                       : "cannot write " + shown + ": " + std::strerror(linkErrno);
            return linkErrno == EEXIST ? IndexOutcome::notOurs : IndexOutcome::failed;
        }
        ::unlink(temporary.c_str());
        return IndexOutcome::written;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporary.c_str());
        note = "cannot write " + shown + ": " + std::strerror(renameErrno);
        return IndexOutcome::failed;
    }
    return IndexOutcome::written;
}
