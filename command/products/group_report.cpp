// What index.html shows of a run of several inputs.
#include "command/products/group_report.h"

#include <charconv>
#include <cmath>

#include "command/inputs/user_paths.h"
#include "command/products/data_dictionary.h"
#include "command/products/group_bold.h"
#include "command/products/group_table.h"
#include "command/products/input_quicklook.h"
#include "command/products/pages/report_page.h"
#include "common/decimal_text.h"
#include "common/json_file.h"

namespace {

// Gathers the content of the index page from the runs' results and from the files in their
// folders. groupReportPage splits the text of group.tsv back into cells, decides per column
// whether it sorts as numbers, and adds links, the metrics read by readGroupBold and the place of
// each carpet that carpetOf finds in results.json. Rows, metrics and runs are matched by index, so
// they must all keep the order of the results.
constexpr std::size_t kResultsLimit = std::size_t(64) << 20;

// The whole text must parse: "3x4" stops at the x and is refused, though `value` then already
// holds 3. Use `value` only when the result is true.
bool numberOf(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end;
}

// NXxNYxNZxNT sorts by its number of values.
bool dimensionsKey(const std::string& text, std::string& key) {
    // A 64x64x30x200 run gets the key of 24576000, so sizes compare as numbers and not letter by
    // letter. An empty part, as in "64x", makes the whole text no dimensions.
    double product = 1.0;
    std::size_t start = 0, parts = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('x', start);
        if (end == std::string::npos) end = text.size();
        double part;
        if (!numberOf(text.substr(start, end - start), part)) return false;
        product *= part;
        ++parts;
        start = end + 1;
    }
    // Set for a single number too, although the result is then false; groupReportPage ignores the
    // result and uses this key for plain numbers.
    key = shortestDecimal(product);
    return parts > 1;
}

// 0 stands for a missing object, a missing member and a member that is no number alike.
int intOf(const JsonValue* value, const char* name) {
    const JsonValue* member = value != nullptr ? value->member(name) : nullptr;
    return member != nullptr && member->kind == JsonValue::Kind::number ? int(member->number) : 0;
}

// Where the run's carpet lies in its picture, from its results.json.
void carpetOf(const InputResult& r, const std::string& folder, IndexRun& run) {
    JsonValue results;
    std::string problem;
    if (!r.haveRecords || !readJsonObjectFile(r.folder + "/results.json", kResultsLimit, results, problem)) return;
    const JsonValue* picture = results.member("quicklook");
    const JsonValue* carpet = picture != nullptr ? picture->member("carpet") : nullptr;
    const JsonValue* summary = results.member("summary");
    const JsonValue* dims = summary != nullptr ? summary->member("dims") : nullptr;
    // The volumes are the fourth dimension; without four of them the carpet's width cannot be
    // worked out and the run gets none.
    const int volumes = dims != nullptr && dims->items.size() == 4 ? int(dims->items[3].number) : 0;
    if (carpet == nullptr || carpet->kind != JsonValue::Kind::object || volumes <= 0) return;
    run.haveCarpet = true;
    run.picture = folder + "/" + kQuicklookName;
    run.pictureWidth = intOf(picture, "width");
    run.pictureHeight = intOf(picture, "height");
    run.carpetLeft = intOf(carpet, "left");
    run.carpetTop = intOf(carpet, "top");
    // The record holds the size of one cell, so the carpet spans that times the volumes and rows:
    // columns of 3 pixels over 200 volumes are 600 wide.
    run.carpetWidth = intOf(carpet, "columnWidth") * volumes;
    run.carpetHeight = intOf(carpet, "rowHeight") * intOf(carpet, "rows");
    // A size that is missing came back as 0 and withdraws the carpet here. The left and top edges
    // are not tested, since 0 is a valid place.
    run.haveCarpet = run.pictureWidth > 0 && run.pictureHeight > 0 && run.carpetWidth > 0 && run.carpetHeight > 0;
}

}  // namespace

std::string shownNumber(const std::string& text) {
    double value;
    if (!numberOf(text, value)) return text;
    // With neither a point nor an exponent the text is kept digit for digit, so 24 does not become
    // 24.000.
    if (text.find_first_of(".eE") == std::string::npos) return text;
    const double size = std::fabs(value);
    // The size without its sign picks the decimals: -123.456 becomes -123.5, 12.3456 becomes
    // 12.346 and 0.01234 becomes 0.0123.
    return fixedDecimal(value, size >= 100.0 ? 1 : size >= 1.0 ? 3 : 4);
}

IndexPage groupReportPage(const std::vector<InputResult>& results) {
    IndexPage page;
    page.title = "Qualmira: " + std::to_string(results.size()) + " inputs";
    // The full group table, column for column as group.tsv has it.
    const std::string tsv = groupTableText(results);
    std::vector<std::vector<std::string>> lines;
    // Relies on each line ending in a line feed, as groupTableText writes them. lines[0] is then
    // the heading and lines[i + 1] the row of input i.
    for (std::size_t start = 0; start < tsv.size();) {
        const std::size_t end = tsv.find('\n', start);
        lines.push_back(tsvColumns(tsv.substr(start, end - start)));
        start = end + 1;
    }
    page.heading = lines.front();
    page.heading.push_back("picture");
    page.heading.push_back("counts");
    for (std::size_t c = 0; c < page.heading.size(); ++c) {
        const std::string& name = page.heading[c];
        // These three columns are text whatever they hold, even a folder called 2024. The length
        // test leaves out the two link columns added above, which have no cells in `lines`.
        bool numeric = name != "file" && name != "folder" && name != "result" && c < lines.front().size();
        for (std::size_t r = 1; r < lines.size() && numeric; ++r) {
            double value;
            std::string key;
            const std::string& text = lines[r][c];
            // One cell that is neither empty, a number nor dimensions makes the whole column text.
            numeric = text.empty() || numberOf(text, value) || dimensionsKey(text, key);
        }
        page.numeric.push_back(numeric);
    }
    std::vector<GroupBoldRow> boldRows;
    for (const InputResult& r : results) boldRows.push_back(groupBoldRowOf(r));
    // values[i] belongs to results[i] and has one text per entry of page.metrics.
    const GroupBoldTable bold = readGroupBold(boldRows);
    page.metrics = bold.metrics;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const InputResult& r = results[i];
        // Below the index's folder: a dataset's runs lie below their subject and session.
        const std::string folder = r.subfolder.empty() ? fileNameOf(r.folder) : r.subfolder;
        std::vector<IndexCell> row;
        for (std::size_t c = 0; c < lines.front().size(); ++c) {
            const std::string& text = lines[i + 1][c];
            if (c == 0) {
                row.push_back({text, "", r.haveRecords ? folder + "/" + kReportName : ""});
            } else if (!page.numeric[c]) {
                row.push_back({text.empty() ? "-" : text, "", ""});
            } else {
                // The key keeps the unrounded value, so cells that look alike after rounding still
                // sort in their true order.
                std::string key = text;
                dimensionsKey(text, key);
                row.push_back(text.empty() ? IndexCell{"-", "", ""} : IndexCell{shownNumber(text), key, ""});
            }
        }
        IndexCell picture{"-", "", ""}, csv{"-", "", ""};
        if (r.haveRecords && r.products.quicklook.written) picture = {kQuicklookName, "", folder + "/" + kQuicklookName};
        if (r.haveRecords && !r.csvName.empty()) csv = {r.csvName, "", folder + "/" + r.csvName};
        row.push_back(picture);
        row.push_back(csv);
        page.rows.push_back(std::move(row));
        IndexRun run;
        run.name = boldRows[i].bidsName;
        run.label = r.label;
        run.report = r.haveRecords ? folder + "/" + kReportName : "";
        run.values = bold.values[i];
        carpetOf(r, folder, run);
        page.runs.push_back(std::move(run));
    }
    return page;
}
