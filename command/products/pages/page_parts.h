// What the command's HTML pages are made of: links, tables and the frame every page shares.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A link to a file beside the page (a relative path, as written on disk), with what it is.
struct PageLink {
    std::string path;
    std::string text;
    std::string about;
};

// A table of texts, a heading over rows of as many cells.
struct PageTable {
    std::vector<std::string> heading;
    std::vector<std::vector<std::string>> rows;
};

using PageFacts = std::vector<std::pair<std::string, std::string>>;

// <!DOCTYPE html> up to the opening <body>, with the page's own style and nothing it loads from
// elsewhere: the policy lets it show images beside it, its inline style and script, and no more.
std::string pageStart(const std::string& title);
std::string pageEnd();

std::string linkHtml(const PageLink& link);
// Two columns: the fact's name and its value.
std::string factsHtml(const PageFacts& facts);
std::string tableHtml(const PageTable& table, const std::string& id);
