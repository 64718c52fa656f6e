// index.html in --out after a run of several inputs: one sortable row per input, with links.
#pragma once

#include <string>
#include <vector>

#include "command/pages/page_parts.h"

constexpr const char kIndexName[] = "index.html";

// The line after the doctype by which a later run knows the file as its own to replace; a file
// without it is the user's and is never overwritten.
constexpr const char kIndexSignature[] =
    "<!-- qualmira run: the index of the runs in this folder; the next run of several inputs replaces it -->";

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

// Whether the file that begins with `start` is an index this command wrote.
bool isCommandIndex(const std::string& start);
