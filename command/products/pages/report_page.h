// report.html of one output folder: the picture, the summary, the volumes, the files and the settings.
#pragma once

#include <string>
#include <vector>

#include "command/products/pages/page_parts.h"

constexpr const char kReportName[] = "report.html";

struct ReportPage {
    std::string title;        // the input's name
    std::string input;        // where it came from
    bool completed = false;
    std::string result;       // "completed", or what went wrong
    PageFacts figures;        // the summary
    std::vector<std::string> notes;
    std::string picture;      // beside the page; empty: none
    int pictureWidth = 0, pictureHeight = 0;
    std::string pictureNote;  // why there is none
    std::string sliceMap;     // the outliers by slice and volume as inline SVG; empty: none
    std::string sliceMapNote; // what it shows
    PageTable volumes;        // one row per volume
    std::string volumesSource;  // the file it is read from
    std::string volumesNote;    // why there is none
    std::vector<PageLink> files;
    PageFacts settings;       // the plug-in's, in force for the run
    PageFacts options;        // the command's
};

std::string reportPageHtml(const ReportPage& page);
