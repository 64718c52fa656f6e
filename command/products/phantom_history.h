// The history of a phantom-qa folder, rebuilt from every finished scan folder in it: phantom_qa.tsv
// and index.html, in acquisition order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/measures/phantom_scan.h"

constexpr const char kPhantomHistoryName[] = "phantom_qa.tsv";
constexpr const char kPhantomIndexName[] = "index.html";

// Every finished scan folder directly in `out` with a readable phantom_qa.json (others are named
// in `skipped`, one line each).
std::vector<PhantomHistoryRow> gatherPhantomHistory(const std::string& out, std::vector<std::string>& skipped);

// The rows in acquisition order when every scan has an acquisition time of one kind (all
// AcquisitionDateTime, or all AcquisitionTime), else in the order the scans were added; `order`
// says which, for the reader.
void orderPhantomHistory(std::vector<PhantomHistoryRow>& rows, std::string& order);

// phantom_qa.tsv: scan, folder, acquired, volumes, signal, sfnr, snr, percent_fluctuation, drift,
// rdc; numbers as the shortest decimals that read back.
std::string phantomHistoryTsv(const std::vector<PhantomHistoryRow>& rows);
std::string phantomHistoryIndex(const std::vector<PhantomHistoryRow>& rows, const std::string& order);

// The next `added` number of the folder: one after the largest of its scans (1 for none).
std::int64_t nextPhantomOrder(const std::vector<PhantomHistoryRow>& rows);
