// index.html in --out after a run of several inputs: the group report. For each metric a strip of
// points, one per run; a search box; a rating per run kept in the page's local storage, exported
// and loaded back as TSV; the full group table, sortable; and a lattice of the runs' carpets.
#pragma once

#include <string>
#include <vector>

#include "command/products/pages/page_parts.h"

constexpr const char kIndexName[] = "index.html";

struct IndexCell {
    std::string text;
    std::string key;     // what the column sorts by when it is a number (empty: the text)
    std::string link;    // a path relative to the index (empty: no link)
};

// One run of the strips and the lattice, in the order of the table's rows.
struct IndexRun {
    std::string name;    // the run's name (its metrics file's, without .json)
    std::string label;   // the input as named; the search looks in both
    std::string report;  // its report, relative to the index; empty: none
    std::vector<std::string> values;  // per metric, the number as a decimal text; empty: none
    // Where its carpet lies in its picture, for the lattice's thumbnail.
    bool haveCarpet = false;
    std::string picture;  // relative to the index
    int pictureWidth = 0, pictureHeight = 0;
    int carpetLeft = 0, carpetTop = 0, carpetWidth = 0, carpetHeight = 0;
};

struct IndexPage {
    std::string title;
    std::vector<std::string> heading;
    std::vector<bool> numeric;        // per column: sorted as numbers (cells without one last)
    std::vector<std::vector<IndexCell>> rows;
    std::vector<std::string> metrics;  // the strips, in order
    std::vector<IndexRun> runs;        // one per row
};

std::string indexPageHtml(const IndexPage& page);

// Text for a JSON string or value inside the page's script element: "<", ">" and "&" as \u
// escapes, so that no text from outside can end the element.
std::string scriptSafeJson(const std::string& json);
