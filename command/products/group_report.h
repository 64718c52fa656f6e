// What index.html shows of a run of several inputs, gathered from the runs' results and from their
// output folders (the metrics files and results.json), so that it can be made from the folders.
#pragma once

#include <string>
#include <vector>

#include "command/products/pages/index_page.h"
#include "command/runs/input_result.h"

// The page: the full group table (group.tsv's columns, then links to each run's picture and
// counts), the metrics' strips and the carpets' thumbnails.
IndexPage groupReportPage(const std::vector<InputResult>& results);

// A number of the table as people read it: whole numbers as they are; others to 1 decimal from
// 100 up, to 3 from 1 up and to 4 below; a text that is no number as it is.
std::string shownNumber(const std::string& text);
