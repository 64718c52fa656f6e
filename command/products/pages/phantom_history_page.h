// index.html of a phantom-qa folder: the scans in acquisition order, with trend plots whose points
// lead to each scan's page.
#pragma once

#include <string>
#include <vector>

struct PhantomTrendRow {
    std::string name, acquired, page;  // page: relative to the index
    double sfnr = 0, snr = 0, fluctuation = 0, drift = 0, rdc = 0, signal = 0;
    int volumes = 0;
};

// `order`: how the rows were ordered, for the reader.
std::string phantomHistoryHtml(const std::vector<PhantomTrendRow>& rows, const std::string& order);
