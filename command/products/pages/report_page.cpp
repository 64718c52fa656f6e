// report.html of one output folder.
#include "command/products/pages/report_page.h"

#include "command/products/pages/html_text.h"

namespace {

// Puts together the report of one run from a filled ReportPage, from the heading with the result
// down to the settings. The picture and volumes sections keep their headings when there is nothing
// to show, and a note from the caller can explain why. The slice map goes in as finished SVG
// markup, while the page's texts pass through htmlText on the way.
std::string pictureHtml(const ReportPage& page) {
    if (page.picture.empty()) return "<p class=\"note\">" + htmlText(page.pictureNote) + "</p>\n";
    const std::string src = htmlPath(page.picture);
    return "<p><a href=\"" + src + "\"><img id=\"quicklook\" src=\"" + src + "\" width=\"" +
           std::to_string(page.pictureWidth) + "\" height=\"" + std::to_string(page.pictureHeight) +
           "\" alt=\"the maps over the temporal mean, the outliers and spikes per volume and the carpet of "
           "z-scores\"></a></p>\n";
}

// The note and the table do not exclude each other: with both, the note comes first, and with
// neither the result is empty. The details element starts closed, so a run of several hundred
// volumes does not push the files and settings far down the page.
std::string volumesHtml(const ReportPage& page) {
    const std::string note = page.volumesNote.empty() ? "" : "<p class=\"note\">" + htmlText(page.volumesNote) + "</p>\n";
    if (page.volumes.rows.empty()) return note;
    const std::size_t n = page.volumes.rows.size();
    return note + "<details>\n<summary>" + std::to_string(n) + (n == 1 ? " volume" : " volumes") + " (from " +
           htmlText(page.volumesSource) + ")</summary>\n" + tableHtml(page.volumes, "volumes") + "</details>\n";
}

std::string filesHtml(const std::vector<PageLink>& files) {
    std::string out = "<ul id=\"files\">\n";
    for (const PageLink& link : files)
        out += "<li>" + linkHtml(link) + (link.about.empty() ? "" : " \xE2\x80\x94 " + htmlText(link.about)) + "</li>\n";
    return out + "</ul>\n";
}

}  // namespace

std::string reportPageHtml(const ReportPage& page) {
    // The title is passed as plain text because pageStart applies htmlText itself; the h1 below
    // needs its own call.
    std::string out = pageStart(page.title + " \xE2\x80\x94 Qualmira");
    out += "<h1>" + htmlText(page.title) + "</h1>\n<p class=\"sub\">" + htmlText(page.input) +
           " \xC2\xB7 <span id=\"result\"" + (page.completed ? "" : " class=\"failed\"") + ">" +
           htmlText(page.result) + "</span></p>\n";
    out += "<h2>Summary</h2>\n" + factsHtml(page.figures);
    if (!page.notes.empty()) {
        out += "<ul class=\"note\">\n";
        for (const std::string& note : page.notes) out += "<li>" + htmlText(note) + "</li>\n";
        out += "</ul>\n";
    }
    out += "<h2>Picture</h2>\n" + pictureHtml(page);
    // Without a map the whole section goes, heading included, unlike the picture and the volumes.
    if (!page.sliceMap.empty())
        out += "<h2>Outliers by slice and volume</h2>\n<p class=\"note\">" + htmlText(page.sliceMapNote) +
               "</p>\n<div id=\"slice-map\">" + page.sliceMap + "</div>\n";
    out += "<h2>Volumes</h2>\n" + volumesHtml(page);
    out += "<h2>Files</h2>\n" + filesHtml(page.files);
    out += "<h2>Settings</h2>\n<p>The plug-in's settings in force for the run:</p>\n" + factsHtml(page.settings);
    out += "<p>The command's:</p>\n" + factsHtml(page.options);
    return out + pageEnd();
}
