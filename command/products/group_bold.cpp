// group_bold.tsv in --out, from the runs' metrics files.
#include "command/products/group_bold.h"

#include <algorithm>
#include <map>

#include "command/inputs/user_paths.h"
#include "command/products/metrics_file.h"
#include "common/json_file.h"
#include "nifti/nifti_format.h"

namespace {

// Turns the runs' metrics files into one table, in which runs with different metrics share the
// same columns. groupBoldRowOf makes a row's names from a run's result, readGroupBold reads the
// rows' files and takes the union of their metrics, and groupBoldText prints that as tab-separated
// text. Numbers stay the text the files hold, and rows keep the order they came in.
constexpr const char kNoValue[] = "n/a";
constexpr const char kResultColumn[] = "qualmira_result";
// A metrics file is small; anything much larger is not one.
constexpr std::size_t kMetricsFileLimit = std::size_t(16) << 20;

// Works on its own copy and puts one space for each separator, so that a name or an error text
// cannot shift the columns or split the row.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

struct ReadRow {
    std::map<std::string, std::string> cells;  // metric -> its number's text, or n/a
    std::string result;
};

bool readMetrics(const std::string& path, JsonValue& value, std::string& problem) {
    if (readJsonObjectFile(path, kMetricsFileLimit, value, problem)) return true;
    problem = "error: the metrics file " + path + " is not taken: " + problem;
    return false;
}

// Starts from the result the caller knew. A string under qualmira_result in the file replaces it,
// and a file that cannot be read puts its reason there and leaves no cells.
ReadRow readRow(const GroupBoldRow& row) {
    ReadRow out;
    out.result = row.result;
    if (row.metricsPath.empty()) return out;
    JsonValue value;
    if (!readMetrics(row.metricsPath, value, out.result)) return out;
    for (std::size_t i = 0; i < value.keys.size(); ++i) {
        // `keys` and `items` run in parallel: item i is the value of key i.
        const JsonValue& member = value.items[i];
        if (member.kind == JsonValue::Kind::number) out.cells[value.keys[i]] = member.text;
        else if (member.kind == JsonValue::Kind::null) out.cells[value.keys[i]] = kNoValue;
        else if (value.keys[i] == kResultColumn && member.kind == JsonValue::Kind::string) out.result = member.text;
    }
    return out;
}

}  // namespace

GroupBoldRow groupBoldRowOf(const InputResult& r) {
    GroupBoldRow row;
    row.result = resultText(r);
    if (r.haveRecords && !r.metricsFile.empty()) {
        row.metricsPath = r.folder + "/" + r.metricsFile;
        row.bidsName = r.metricsFile.substr(0, r.metricsFile.size() - 5);  // without .json
    } else {
        // A run without a metrics file is named by the same function, and the same five characters
        // are cut off the end.
        const std::string name = metricsFileName(r.phantom ? std::string("phantom") : niftiStem(fileNameOf(r.label)));
        row.bidsName = name.substr(0, name.size() - 5);
    }
    return row;
}

GroupBoldTable readGroupBold(const std::vector<GroupBoldRow>& rows) {
    std::vector<ReadRow> read;
    GroupBoldTable table;
    for (const GroupBoldRow& row : rows) {
        read.push_back(readRow(row));
        for (const auto& c : read.back().cells) table.metrics.push_back(c.first);
    }
    // unique drops only neighbours that are equal, so the sort must come first: runs with {a, b}
    // and {b, c} give a, b, c.
    std::sort(table.metrics.begin(), table.metrics.end());
    table.metrics.erase(std::unique(table.metrics.begin(), table.metrics.end()), table.metrics.end());
    for (const ReadRow& row : read) {
        std::vector<std::string> values;
        for (const std::string& metric : table.metrics) {
            auto at = row.cells.find(metric);
            // A metric missing from this file and one that is null in it both become an empty
            // text, which groupBoldText prints as n/a.
            values.push_back(at != row.cells.end() && at->second != kNoValue ? at->second : std::string());
        }
        table.values.push_back(std::move(values));
        table.results.push_back(row.result);
    }
    return table;
}

std::string groupBoldText(const std::vector<GroupBoldRow>& rows) {
    const GroupBoldTable table = readGroupBold(rows);
    std::string text = "bids_name";
    for (const std::string& metric : table.metrics) text += "\t" + cell(metric);
    text += std::string("\t") + kResultColumn + "\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += cell(rows[i].bidsName);
        for (const std::string& value : table.values[i]) text += "\t" + (value.empty() ? std::string(kNoValue) : value);
        text += "\t" + cell(table.results[i]) + "\n";
    }
    return text;
}
