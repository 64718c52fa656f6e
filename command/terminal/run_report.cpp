// What the user reads on the terminal after each input and at the end.
#include "command/terminal/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "command/inputs/user_paths.h"
#include "command/products/output_list.h"
#include "common/decimal_text.h"

namespace {

// Columns a text takes: UTF-8 continuation bytes take none.
std::size_t columns(const std::string& text) {
    // Each character counts as one column, even one the terminal draws wider. "é" is the bytes C3
    // A9, of which only the first is counted.
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string padded(const std::string& text, std::size_t width, bool right) {
    // The widths are compared before subtracting because the difference is unsigned and would
    // wrap. A text wider than the column is left whole, not cut.
    std::string pad(width > columns(text) ? width - columns(text) : 0, ' ');
    return right ? pad + text : text + pad;
}

// A fraction or a mean for the terminal: so many decimals, or "-" when there is none.
std::string decimalText(double value, int decimals) { return std::isnan(value) ? "-" : fixedDecimal(value, decimals); }

// The cells stand in the order of the heading in summaryTableText, eleven in both returns. A new
// column must be added to the heading and to both returns, since the table reads a cell of every
// row for each heading.
std::vector<std::string> summaryCells(const InputResult& r) {
    const RunSummary& s = r.products.summary;
    const std::string result = resultText(r);
    if (!r.haveRecords || !r.products.haveSummary) return {r.label, "-", "-", "-", "-", "-", "-", "-", "-", "-", result};
    return {r.label,
            dimensionsText(s),
            s.haveTsnr ? fixedDecimal(s.medianTsnr, 1) : "-",
            s.haveTsnrDetrended ? fixedDecimal(s.medianTsnrDetrended, 1) : "-",
            s.haveTsnr || s.tsnrLeftOut > 0 ? std::to_string(s.tsnrLeftOut) : "-",
            s.haveCounts ? std::to_string(s.volumesWithOutliers) : "-",
            decimalText(s.meanOutlierFraction, 4),
            s.censoring ? std::to_string(s.censoredVolumes) : "-",
            s.haveCounts ? std::to_string(s.totalSpikes) : "-",
            decimalText(s.meanDvars, 1),
            result};
}

std::string rowText(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += "  ";
        // The first two columns (file and dimensions) and the last (result) are aligned left, the
        // figures between them right, so that their digits line up.
        line += padded(cells[i], widths[i], i >= 2 && i + 1 < cells.size());
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The padding of the last cell has been stripped by now, so no line ends in spaces.
    return line + "\n";
}

}  // namespace

void printOutputs(const InputResult& r) {
    const std::vector<std::pair<std::string, std::string>> entries = outputEntries(r);
    std::size_t width = 0;
    // A first pass finds the widest name so that the second can line up the descriptions behind
    // it.
    for (const auto& entry : entries) width = std::max(width, columns(entry.first));
    std::printf("Outputs in %s/\n", shownPath(r.folder).c_str());
    for (const auto& entry : entries) std::printf("  %s  %s\n", padded(entry.first, width, false).c_str(), entry.second.c_str());
}

void printPhantomSpikes(const std::vector<PhantomSpike>& spikes) {
    // No spikes, no heading either. Below, x, y and z count from 0, but volume and slice from 1: t
    // = 4 and z = 0 print as volume 5, z 0 (slice 1).
    if (spikes.empty()) return;
    std::printf("The phantom's injected spikes (volume as numbered in the CSV file, slice as in quicklook.png):\n");
    for (const PhantomSpike& s : spikes)
        std::printf("  volume %4d: voxel x %d, y %d, z %d (slice %d)\n", s.t + 1, s.x, s.y, s.z, s.z + 1);
}

// The tests go from the broadest reason to the narrowest, and each sentence relies on the earlier
// ones having been ruled out: no bright voxels, no map, no finite value, and only then a median.
std::string tsnrSummaryText(const RunSummary& s) {
    const std::string bright = std::to_string(s.brightVoxels);
    if (s.brightVoxels == 0) return "no voxel has a temporal mean above 100, so the plug-in assessed none";
    if (!s.haveTsnrMap) return bright + " voxels with temporal mean above 100 and no TSNR map (CREATE_TSNR_MAP is off)";
    // dims[3] is the number of volumes. With fewer than two, the standard deviation that TSNR
    // divides by does not exist; with more, the message puts it down to constant series.
    if (!s.haveTsnr)
        return "none of the " + bright + " voxels with temporal mean above 100 has a finite TSNR" +
               (s.dims[3] < 2 ? " (one volume has no standard deviation)" : " (their series are constant)");
    std::string text = "median TSNR " + fixedDecimal(s.medianTsnr, 1) + " over " + std::to_string(s.tsnrVoxels) +
                       " voxels with temporal mean above 100";
    // Tells the reader that the median covers fewer voxels than the bright ones; nothing is added
    // when none was left out.
    if (s.tsnrLeftOut > 0)
        text += " (" + std::to_string(s.tsnrLeftOut) + " left out: their TSNR is not a finite number)";
    return text;
}

std::string singleSummaryText(const InputResult& r) {
    // The empty text makes printSingleSummary print nothing, not even an empty line.
    if (!r.products.haveSummary) return {};
    const RunSummary& s = r.products.summary;
    std::string line = tsnrSummaryText(s);
    if (s.haveTsnrDetrended)
        line += std::string("; median detrended TSNR ") + fixedDecimal(s.medianTsnrDetrended, 1) + " (Legendre order " +
                std::to_string(s.detrendOrder) + " removed)";
    if (s.haveCounts)
        line += "; " + std::to_string(s.volumesWithOutliers) + " volumes with outliers, " +
                std::to_string(s.totalSpikes) + " spikes";
    // NaN marks a mean that does not exist, so it is tested for here and the part is left out of
    // the sentence.
    if (!std::isnan(s.meanOutlierFraction)) line += "; mean outlier fraction " + decimalText(s.meanOutlierFraction, 4);
    // DVARS compares each volume with the one before, so a single volume has none. That is said
    // only when there were bright voxels; otherwise the first part of the line has already
    // explained the lack of figures.
    if (!std::isnan(s.meanDvars))
        line += "; mean DVARS " + decimalText(s.meanDvars, 1);
    else if (s.brightVoxels > 0 && s.dims[3] < 2)
        line += "; no DVARS (it needs two volumes)";
    return "Summary: " + line + "\n";
}

void printSingleSummary(const InputResult& r) { std::fputs(singleSummaryText(r).c_str(), stdout); }

void printCensoring(const InputResult& r) {
    const ProductRecord& p = r.products;
    // An empty file name means that no censor file was made, and then nothing is printed.
    if (p.censorFile.empty()) return;
    std::string volumes;
    int listed = 0;
    for (std::size_t t = 0; t < p.volumes.keep.size(); ++t) {
        // In `keep`, 0 marks a censored volume and other values a kept one.
        if (p.volumes.keep[t] != 0) continue;
        // Every censored volume is counted, but only the first ten are named, numbered from 1.
        // With 13 censored, ten numbers are followed by "and 3 more".
        if (++listed <= 10) volumes += (listed == 1 ? ": " : ", ") + std::to_string(t + 1);
    }
    if (listed > 10) volumes += " and " + std::to_string(listed - 10) + " more";
    // The total comes from the record's own count and the list from `keep`, so the two must agree
    // for the line to make sense.
    std::printf("Censored: %d of %d volumes have an outlier fraction above %s%s (%s)\n", int(p.volumes.censored),
                int(p.volumes.volumes), shortestDecimal(p.facts.censorAbove).c_str(), volumes.c_str(), p.censorFile.c_str());
}

std::string sliceSpikesLine(const InputResult& r) {
    const ProductRecord& p = r.products;
    // No file means no line at all, whereas a file without spikes still gets a line saying "none",
    // so the user can tell the two apart.
    if (p.slicesFile.empty()) return {};
    const std::size_t n = p.sliceSpikes.size();
    if (n == 0) return "Slice spikes: none (" + p.slicesFile + ")\n";
    return "Slice spikes: " + std::to_string(n) + " slice-volume" + (n == 1 ? "" : "s") +
           " far above their slice's usual outlier fraction, as (volume, slice from 0): " +
           sliceSpikesText(p.sliceSpikes, 20) + " (" + p.slicesFile + ")\n";
}

void printSliceSpikes(const InputResult& r) { std::fputs(sliceSpikesLine(r).c_str(), stdout); }

std::string summaryTableText(const std::vector<InputResult>& results, int droppedVolumes) {
    const std::vector<std::string> heading = {"file",           "dimensions", "median TSNR", "detrended", "left out",
                                              "volumes with outliers", "outlier fraction", "censored", "spikes",
                                              "mean DVARS",     "result"};
    std::vector<std::vector<std::string>> rows;
    for (const InputResult& r : results) rows.push_back(summaryCells(r));
    // Each column is as wide as its widest cell, heading included, so the table also holds
    // together without any results. Widths are in columns, not bytes, to keep names with accents
    // aligned.
    std::vector<std::size_t> widths(heading.size());
    for (std::size_t i = 0; i < heading.size(); ++i) {
        widths[i] = columns(heading[i]);
        for (const auto& row : rows) widths[i] = std::max(widths[i], columns(row[i]));
    }
    std::string text =
        "\nSummary (median TSNR over the voxels with temporal mean above 100 whose TSNR is a finite number, the others "
        "left out, and of the detrended TSNR alike; counts from each CSV file; mean outlier fraction and DVARS over the volumes" +
        (droppedVolumes > 0 ? ", after dropping the first " + std::to_string(droppedVolumes) + " volumes" : "") + ")\n";
    text += rowText(heading, widths);
    // The rule goes through rowText like any other row, with dashes filling each width, so its
    // gaps fall exactly under those of the heading.
    std::vector<std::string> rule;
    for (std::size_t w : widths) rule.push_back(std::string(w, '-'));
    text += rowText(rule, widths);
    for (const auto& row : rows) text += rowText(row, widths);
    return text;
}

void printSummaryTable(const std::vector<InputResult>& results, int droppedVolumes) {
    std::fputs(summaryTableText(results, droppedVolumes).c_str(), stdout);
}
