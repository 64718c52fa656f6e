// index.html in --out after a run of several inputs, and the index earlier versions wrote.
#include "command/products/out_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/decimal_text.h"
#include "command/products/pages/html_text.h"
#include "command/products/pages/index_page.h"
#include "command/products/pages/report_page.h"
#include "command/inputs/user_paths.h"

namespace {

// The line after the doctype by which earlier versions knew an index as their own.
constexpr char kEarlierSignature[] =
    "<!-- qualmira run: the index of the runs in this folder; the next run of several inputs replaces it -->";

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
    row.push_back(summary ? IndexCell{dimensionsText(s), std::to_string(std::int64_t(s.dims[0]) * s.dims[1] * s.dims[2] *
                                                                         s.dims[3]), ""}
                          : none);
    row.push_back(summary && s.haveTsnr ? IndexCell{fixedDecimal(s.medianTsnr, 1), htmlNumber(s.medianTsnr), ""} : none);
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
    IndexPage page;
    page.title = "Qualmira: " + std::to_string(results.size()) + " inputs";
    page.heading = {"input", "dimensions", "median TSNR", "volumes with outliers", "spikes", "result", "picture",
                    "counts"};
    page.numeric = {false, true, true, true, true, false, false, false};
    for (const InputResult& r : results) page.rows.push_back(rowOf(r));
    return indexPageHtml(page);
}

bool isEarlierIndex(const std::string& start) {
    const std::string expected = std::string("<!DOCTYPE html>\n") + kEarlierSignature + "\n";
    return start.compare(0, expected.size(), expected) == 0;
}

bool holdsEarlierIndex(const std::string& out) {
    std::string start;
    return readStart(out + "/" + kIndexName, start) && isEarlierIndex(start);
}
