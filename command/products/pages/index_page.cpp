// index.html in --out after a run of several inputs: the group report.
#include "command/products/pages/index_page.h"

#include "command/products/pages/group_report_script.h"
#include "command/products/pages/html_text.h"
#include "common/json_text.h"

namespace {

// Builds the group report as one HTML string: the style, the table of runs, empty containers, and
// then the metrics and runs as JSON in front of the page's script. The table rows are numbered
// from 0 in data-run, the way positions count in the JSON's array of runs. Text for the markup
// passes through htmlText and links through htmlPath; the JSON takes its own route through
// jsonText and scriptSafeJson.
const char kStyle[] =
    "<style>\n"
    "#tools{display:flex;gap:1em;align-items:center;flex-wrap:wrap;margin:.5em 0}#search{width:22em}\n"
    ".strip{display:grid;grid-template-columns:18em 1fr 12em;align-items:center;gap:.5em;margin:2px 0}\n"
    ".strip .label{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}\n"
    ".strip svg{width:100%;height:34px;background:#f4f4f4}.strip .range{color:#555;font-size:.85em}\n"
    "circle{fill:#4a7ab5;fill-opacity:.55;cursor:pointer}circle.out{display:none}\n"
    "circle.hover,circle.sel{fill:#e0531f;fill-opacity:1;r:5px}\n"
    "tr.sel td{background:#ffe3c9}tr.hover td{background:#fff2e3}\n"
    "td.rating.good{color:#176b20}td.rating.doubtful{color:#9a6a00}td.rating.bad{color:#a00;font-weight:bold}\n"
    "#lattice{display:flex;flex-wrap:wrap;gap:6px}.tile{width:180px;font-size:.75em;color:#333;"
    "text-decoration:none;overflow-wrap:anywhere}\n"
    ".frame{position:relative;width:180px;height:90px;overflow:hidden;border:1px solid #ccc;background:#eee}\n"
    ".frame img{position:absolute;max-width:none;border:0}.tile.sel .frame,.tile.hover .frame{outline:3px solid #e0531f}\n"
    "#tip{position:absolute;background:#222;color:#fff;padding:.2em .5em;font-size:.85em;pointer-events:none}\n"
    "</style>\n";

// A numeric cell carries its key in an attribute beside the visible text, so the two may differ,
// for example when the text is rounded. The link goes through htmlPath and the text through
// htmlText, as a path needs percent-encoding and text needs character references.
std::string cellHtml(const IndexCell& cell, bool numeric) {
    std::string out = std::string("<td") + (numeric ? " class=\"n\"" : "");
    if (numeric) out += " data-key=\"" + htmlText(cell.key) + "\"";
    out += ">";
    if (!cell.link.empty()) out += "<a href=\"" + htmlPath(cell.link) + "\">" + htmlText(cell.text) + "</a>";
    else out += htmlText(cell.text);
    return out + "</td>";
}

std::string tableHtml(const IndexPage& page) {
    std::string out = "<table id=\"runs\">\n<thead><tr>";
    for (std::size_t i = 0; i < page.heading.size(); ++i) {
        // `numeric` may be shorter than the headings; a column beyond its end counts as text. The
        // rows below apply the same test, so heading and cells agree.
        const bool numeric = i < page.numeric.size() && page.numeric[i];
        out += std::string("<th scope=\"col\"") + (numeric ? " class=\"n\" data-numeric=\"\"" : "") +
               "><button type=\"button\">" + htmlText(page.heading[i]) + "</button></th>";
    }
    // The rating column is not part of page.heading. Each row adds an empty rating cell of its own
    // to match, so the two must be changed together.
    out += "<th scope=\"col\"><button type=\"button\">rating</button></th></tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < page.rows.size(); ++r) {
        out += "<tr data-run=\"" + std::to_string(r) + "\">";
        for (std::size_t i = 0; i < page.rows[r].size(); ++i)
            out += cellHtml(page.rows[r][i], i < page.numeric.size() && page.numeric[i]);
        out += "<td class=\"rating\"></td></tr>\n";
    }
    return out + "</tbody>\n</table>\n";
}

// A relative path as the page's script sets it on a link or an image: encoded as in the table.
std::string pathJson(const std::string& path) { return path.empty() ? "null" : jsonText(htmlPath(path)); }

// The values are already JSON text and go in unquoted. An empty one becomes null, not a gap, so
// each value keeps its position: "1.5", "" and "2" give [1.5,null,2].
std::string runJson(const IndexRun& run) {
    std::string out = "{\"name\":" + jsonText(run.name) + ",\"label\":" + jsonText(run.label) +
                      ",\"report\":" + pathJson(run.report) + ",\"values\":[";
    for (std::size_t i = 0; i < run.values.size(); ++i) out += (i > 0 ? "," : "") + (run.values[i].empty() ? "null" : run.values[i]);
    out += "],\"carpet\":";
    // The two endings close different depths: null is followed by the brace of the run alone,
    // while the carpet object needs its own brace and then the run's.
    if (!run.haveCarpet) return out + "null}";
    return out + "{\"picture\":" + pathJson(run.picture) + ",\"pictureWidth\":" + std::to_string(run.pictureWidth) +
           ",\"pictureHeight\":" + std::to_string(run.pictureHeight) + ",\"left\":" + std::to_string(run.carpetLeft) +
           ",\"top\":" + std::to_string(run.carpetTop) + ",\"width\":" + std::to_string(run.carpetWidth) +
           ",\"height\":" + std::to_string(run.carpetHeight) + "}}";
}

std::string dataJson(const IndexPage& page) {
    std::string out = "{\"metrics\":[";
    for (std::size_t i = 0; i < page.metrics.size(); ++i) out += (i > 0 ? "," : "") + jsonText(page.metrics[i]);
    out += "],\"runs\":[";
    for (std::size_t i = 0; i < page.runs.size(); ++i) out += (i > 0 ? ",\n" : "\n") + runJson(page.runs[i]);
    return out + "]}";
}

}  // namespace

std::string scriptSafeJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else out += c;
    }
    return out;
}

std::string indexPageHtml(const IndexPage& page) {
    std::string out = pageStart(page.title);
    out += kStyle;
    out += "<h1>" + htmlText(page.title) + "</h1>\n<p class=\"sub\">" + std::to_string(page.rows.size()) +
           " inputs. Hover a point to name its run, click it to open its report; a click on a heading sorts by it. "
           "Keys: 1 good, 2 doubtful, 3 bad, 0 clears the rating of the selected run; the arrows move between "
           "runs.</p>\n<div id=\"tools\"><label>Search <input id=\"search\" type=\"search\" "
           "placeholder=\"any part of the name: sub-01, ses-2, task-rest\"></label><span id=\"shown\"></span>"
           "<button id=\"export\" type=\"button\">Export ratings (TSV)</button><label>Load ratings "
           "<input id=\"import\" type=\"file\" accept=\".tsv,text/tab-separated-values\"></label>"
           "<span id=\"import-status\"></span></div>\n<h2>Metrics</h2>\n<div id=\"strips\"></div>\n<h2>Runs</h2>\n";
    out += tableHtml(page);
    out += "<h2>Carpets</h2>\n<div id=\"lattice\"></div>\n<div id=\"tip\" hidden></div>\n";
    // Escaped for JSON, not with htmlText: a browser does not decode character references inside a
    // script element, so they would end up in the names as they stand.
    out += "<script type=\"application/json\" id=\"group-data\">" + scriptSafeJson(dataJson(page)) + "</script>\n";
    // An inline script runs as soon as the parser reaches it, so the table, the containers and the
    // data block have to come before it.
    out += std::string("<script>\n") + kGroupReportScript + "</script>\n";
    return out + pageEnd();
}
