// index.html in --out after a run of several inputs.
#include "command/products/pages/index_page.h"

#include "command/products/pages/html_text.h"

namespace {

// Sorts the table by the column whose heading is clicked, ascending first, then descending; rows
// without a number in a numeric column stay last either way.
const char kSortScript[] =
    "<script>\n"
    "(function () {\n"
    "  var table = document.getElementById('runs');\n"
    "  var heads = table.tHead.rows[0].cells;\n"
    "  function key(row, i) {\n"
    "    var cell = row.cells[i], k = cell.getAttribute('data-key');\n"
    "    return k === null ? cell.textContent : k;\n"
    "  }\n"
    "  function sortBy(i) {\n"
    "    var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);\n"
    "    var up = heads[i].getAttribute('aria-sort') !== 'ascending';\n"
    "    var numeric = heads[i].hasAttribute('data-numeric');\n"
    "    rows.sort(function (a, b) {\n"
    "      var x = key(a, i), y = key(b, i);\n"
    "      if (numeric) {\n"
    "        var nx = x === '' ? NaN : Number(x), ny = y === '' ? NaN : Number(y);\n"
    "        if (isNaN(nx) || isNaN(ny)) return isNaN(nx) - isNaN(ny);\n"
    "        return up ? nx - ny : ny - nx;\n"
    "      }\n"
    "      var order = x < y ? -1 : x > y ? 1 : 0;\n"
    "      return up ? order : -order;\n"
    "    });\n"
    "    for (var j = 0; j < heads.length; j++) heads[j].removeAttribute('aria-sort');\n"
    "    heads[i].setAttribute('aria-sort', up ? 'ascending' : 'descending');\n"
    "    rows.forEach(function (row) { body.appendChild(row); });\n"
    "  }\n"
    "  Array.prototype.forEach.call(heads, function (head, i) {\n"
    "    head.querySelector('button').addEventListener('click', function () { sortBy(i); });\n"
    "  });\n"
    "})();\n"
    "</script>\n";

std::string cellHtml(const IndexCell& cell, bool numeric) {
    std::string out = std::string("<td") + (numeric ? " class=\"n\"" : "");
    if (numeric) out += " data-key=\"" + htmlText(cell.key) + "\"";
    out += ">";
    if (!cell.link.empty()) out += "<a href=\"" + htmlPath(cell.link) + "\">" + htmlText(cell.text) + "</a>";
    else out += htmlText(cell.text);
    return out + "</td>";
}

}  // namespace

std::string indexPageHtml(const IndexPage& page) {
    std::string out = pageStart(page.title);
    out += "<h1>" + htmlText(page.title) + "</h1>\n<p class=\"sub\">" + std::to_string(page.rows.size()) +
           " inputs; a click on a heading sorts by it</p>\n<table id=\"runs\">\n<thead><tr>";
    for (std::size_t i = 0; i < page.heading.size(); ++i) {
        const bool numeric = i < page.numeric.size() && page.numeric[i];
        out += std::string("<th scope=\"col\"") + (numeric ? " class=\"n\" data-numeric=\"\"" : "") +
               "><button type=\"button\">" + htmlText(page.heading[i]) + "</button></th>";
    }
    out += "</tr></thead>\n<tbody>\n";
    for (const auto& row : page.rows) {
        out += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i) out += cellHtml(row[i], i < page.numeric.size() && page.numeric[i]);
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n" + kSortScript + pageEnd();
}
