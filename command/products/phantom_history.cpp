// The phantom-qa folder's history: the scan folders read back, ordered, written as a table and a page.
#include "command/products/phantom_history.h"

#include <algorithm>
#include <filesystem>

#include "command/folders/output_folder.h"
#include "command/inputs/user_file.h"
#include "command/products/pages/phantom_history_page.h"
#include "command/products/phantom_folder.h"
#include "common/decimal_text.h"

namespace {

// Rebuilds the history from the records of the finished scan folders, then puts the rows in order
// and renders them as tab-separated text or a page. Gathering leaves the rows in folder-name order
// and both writers keep the order they are given, so orderPhantomHistory has to run before them.
// Its text about the order goes on to the page. The next order number is a maximum over the rows
// and can be taken before or after sorting.
constexpr std::size_t kRecordLimit = 64 << 20;

// AcquisitionDateTime holds a date ("2026-12-31T09:15:00"), AcquisitionTime only the time of day.
bool hasDate(const std::string& acquired) { return acquired.find('T') != std::string::npos || acquired.size() > 16; }

// Tabs and line breaks become spaces, since either inside a name would split a column or a row of
// the table.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string number(double value) {
    const std::string text = shortestDecimal(value);
    return text.empty() ? "nan" : text;
}

}  // namespace

std::vector<PhantomHistoryRow> gatherPhantomHistory(const std::string& out, std::vector<std::string>& skipped) {
    std::vector<PhantomHistoryRow> rows;
    std::error_code failed;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(out), failed)) {
        const std::string name = entry.path().filename().u8string();
        if (!name.empty() && name[0] != '.') names.push_back(name);
    }
    // Directory iteration has no fixed order. Sorting makes the result repeatable, and the stable
    // sorts later leave full ties in name order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string folder = out + "/" + name;
        if (checkFolder(folder).state != FolderState::finished) continue;
        std::string bytes, error;
        PhantomHistoryRow row;
        if (!readBoundedFile(folder + "/" + kPhantomRecordName, kRecordLimit, "", bytes, error) ||
            !readPhantomHistoryRow(bytes, row, error)) {
            // One bad record costs its own row only; unfinished folders and dot names are passed
            // over without a line here.
            skipped.push_back(folder + " is left out of the history: " + error);
            continue;
        }
        // The name found on disk is used whatever the record holds, because the page's links are
        // built from it.
        row.folder = name;
        rows.push_back(row);
    }
    return rows;
}

void orderPhantomHistory(std::vector<PhantomHistoryRow>& rows, std::string& order) {
    // The first row sets the kind of time; one row with an empty time or the other kind makes
    // allTimed false.
    bool allTimed = !rows.empty(), dated = !rows.empty() && hasDate(rows.front().acquired);
    for (const PhantomHistoryRow& row : rows) allTimed = allTimed && !row.acquired.empty() && hasDate(row.acquired) == dated;
    std::stable_sort(rows.begin(), rows.end(), [](const PhantomHistoryRow& a, const PhantomHistoryRow& b) {
        return a.added < b.added;
    });
    if (allTimed) {
        // Times compare as text. Being stable, this sort leaves scans with equal times in the
        // order they were added.
        std::stable_sort(rows.begin(), rows.end(), [](const PhantomHistoryRow& a, const PhantomHistoryRow& b) {
            return a.acquired < b.acquired;
        });
        order = dated ? "in the order of their sidecars' AcquisitionDateTime"
                      : "in the order of their sidecars' AcquisitionTime";
    } else {
        order = "in the order they were added (not every scan's sidecar gives an acquisition time of one kind)";
    }
}

std::string phantomHistoryTsv(const std::vector<PhantomHistoryRow>& rows) {
    std::string text = "scan\tfolder\tacquired\tvolumes\tsignal\tsfnr\tsnr\tpercent_fluctuation\tdrift\trdc\n";
    for (const PhantomHistoryRow& r : rows)
        text += cell(r.name) + "\t" + cell(r.folder) + "\t" + cell(r.acquired) + "\t" + std::to_string(r.volumes) + "\t" +
                number(r.signal) + "\t" + number(r.sfnr) + "\t" + number(r.snr) + "\t" + number(r.fluctuation) + "\t" +
                number(r.drift) + "\t" + number(r.rdc) + "\n";
    return text;
}

std::string phantomHistoryIndex(const std::vector<PhantomHistoryRow>& rows, const std::string& order) {
    std::vector<PhantomTrendRow> trend;
    for (const PhantomHistoryRow& r : rows)
        trend.push_back({r.name, r.acquired, r.folder + "/" + kPhantomPageName, r.sfnr,
                         r.snr, r.fluctuation, r.drift, r.rdc, r.signal, r.volumes});
    return phantomHistoryHtml(trend, order);
}

std::int64_t nextPhantomOrder(const std::vector<PhantomHistoryRow>& rows) {
    std::int64_t next = 1;
    // Gaps are not filled: rows numbered 1, 2 and 5 give 6.
    for (const PhantomHistoryRow& r : rows) next = std::max(next, r.added + 1);
    return next;
}
