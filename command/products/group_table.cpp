// group.tsv: one row per input.
#include "command/products/group_table.h"

#include <cmath>

#include "common/decimal_text.h"

namespace {

// A text as one cell: no tab or line end can end it early.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

// An empty cell stands both for a value that was not measured and for an infinite or NaN one, so
// neither inf nor nan reaches the table.
std::string realCell(bool have, double value) { return have && std::isfinite(value) ? shortestDecimal(value) : ""; }

}  // namespace

std::string groupTableText(const std::vector<InputResult>& results) {
    std::string text =
        "file\tfolder\tdimensions\tmedian_tsnr\tmedian_tsnr_detrended\ttsnr_left_out\tmean_outlier_fraction\tcensored_volumes\tspikes\t"
        "mean_dvars\tvalues\toutliers_possible\tresult\n";
    for (const InputResult& r : results) {
        const std::string& folder = r.subfolder;
        // A run without a summary keeps its row: the cells drawn from the summary are empty, while
        // its label, folder and result are still filled.
        const bool have = r.haveRecords && r.products.haveSummary;
        const RunSummary& s = r.products.summary;
        // The cells must stand in the order of the heading's names, so a new column needs the same
        // place in both. The count of left-out voxels is shown even without a median when it is
        // above zero.
        const std::string cells[] = {
            cell(r.label),
            cell(folder),
            have ? dimensionsText(s) : "",
            realCell(have && s.haveTsnr, s.medianTsnr),
            realCell(have && s.haveTsnrDetrended, s.medianTsnrDetrended),
            have && (s.haveTsnr || s.tsnrLeftOut > 0) ? std::to_string(s.tsnrLeftOut) : "",
            realCell(have, s.meanOutlierFraction),
            have && s.censoring ? std::to_string(s.censoredVolumes) : "",
            have && s.haveCounts ? std::to_string(s.totalSpikes) : "",
            realCell(have, s.meanDvars),
            r.haveRecords ? valuesUsedText(r.products.facts, true) : "",
            have ? (s.thresholdOutOfReach ? "no" : "yes") : "",
            cell(resultText(r)),
        };
        for (std::size_t i = 0; i < sizeof cells / sizeof cells[0]; ++i) text += (i > 0 ? "\t" : "") + cells[i];
        text += "\n";
    }
    return text;
}
