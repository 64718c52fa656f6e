// The parts every page of the command shares.
#include "command/products/pages/page_parts.h"

#include "command/products/pages/html_text.h"

namespace {

// Builds the HTML fragments that the pages are put together from, each returned as a string for
// the caller to append. A page begins with pageStart and finishes with pageEnd, since the first
// leaves html and body open and the second closes them. Texts and paths from callers go through
// htmlText or htmlPath here, so callers hand over plain text and not markup.
const char kStyle[] =
    "body{font:15px/1.4 sans-serif;margin:1.5em auto;max-width:min(96vw,1900px);color:#222}\n"
    "h1{font-size:1.5em;margin:0 0 .2em}h2{font-size:1.15em;margin:1.4em 0 .4em;border-bottom:1px solid #ccc}\n"
    "p.sub{color:#555;margin:0 0 1em}table{border-collapse:collapse}td,th{padding:.15em .7em;text-align:left;"
    "vertical-align:top}\nth{background:#eee}tbody tr:nth-child(even){background:#f7f7f7}td.n,th.n{text-align:right;"
    "font-variant-numeric:tabular-nums}\nimg{max-width:100%;height:auto;border:1px solid #ddd}"
    ".failed{color:#a00}.note{color:#555}\nth button{font:inherit;font-weight:bold;background:none;border:0;"
    "padding:0;cursor:pointer}\n[aria-sort=ascending] button::after{content:\" \\25B2\"}"
    "[aria-sort=descending] button::after{content:\" \\25BC\"}\n";

}  // namespace

// The policy starts from default-src 'none', so a page that needs another kind of resource, such
// as a font, is blocked until a directive for it is added here. Inline style has to stay allowed
// because kStyle itself is written into a style element.
std::string pageStart(const std::string& title) {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self'; "
                       "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>") +
           htmlText(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n";
}

std::string pageEnd() { return "</body>\n</html>\n"; }

std::string linkHtml(const PageLink& link) {
    return "<a href=\"" + htmlPath(link.path) + "\">" + htmlText(link.text) + "</a>";
}

std::string factsHtml(const PageFacts& facts) {
    std::string out = "<table class=\"facts\">\n";
    for (const auto& fact : facts)
        out += "<tr><th scope=\"row\">" + htmlText(fact.first) + "</th><td>" + htmlText(fact.second) + "</td></tr>\n";
    return out + "</table>\n";
}

// Body cells carry the class n, which kStyle aligns to the right with digits of equal width.
std::string tableHtml(const PageTable& table, const std::string& id) {
    std::string out = "<table id=\"" + htmlText(id) + "\">\n<thead><tr>";
    for (const std::string& cell : table.heading) out += "<th scope=\"col\">" + htmlText(cell) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const auto& row : table.rows) {
        out += "<tr>";
        for (const std::string& cell : row) out += "<td class=\"n\">" + htmlText(cell) + "</td>";
        out += "</tr>\n";
    }
    return out + "</tbody>\n</table>\n";
}
