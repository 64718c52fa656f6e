// index.html in --out after a run of several inputs: one sortable row per input, with links.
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

struct IndexPage {
    std::string title;
    std::vector<std::string> heading;
    std::vector<bool> numeric;        // per column: sorted as numbers (cells without one last)
    std::vector<std::vector<IndexCell>> rows;
};

std::string indexPageHtml(const IndexPage& page);
