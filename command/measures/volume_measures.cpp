// The measures of every volume and the censoring they give.
#include "command/measures/volume_measures.h"

#include <cmath>
#include <limits>

#include "common/decimal_text.h"
#include "common/no_throw_vector.h"

namespace {

// Derives each volume's outlier fraction, mean signal and DVARS from the summed data pass, marks
// the volumes to censor, and writes tables from the result. NaN marks a missing value throughout:
// it fails the censoring comparison and makes an average missing. measureVolumes has to succeed
// first, since it sizes the vectors that the row and text functions index.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool measureVolumes(const DataPass& pass, std::int32_t volumes, const VolumeCounts* counts, bool censor,
                    double censorAbove, VolumeMeasures& m) {
    m = VolumeMeasures();
    const std::size_t nt = std::size_t(volumes > 0 ? volumes : 0);
    m.volumes = std::int32_t(nt);
    m.assessedVoxels = pass.assessedVoxels;
    // Counts whose length differs from the number of volumes are treated as not read, whereas data
    // pass sums of the wrong length make the call fail.
    m.haveCounts = counts != nullptr && counts->outliers.size() == nt && counts->spikes.size() == nt;
    // All the room is obtained before any value is written, so the copies of the counts below fit
    // in what is already reserved.
    if ((m.haveCounts && (!reserveNoThrow(m.outliers, nt) || !reserveNoThrow(m.spikes, nt))) ||
        !resizeNoThrow(m.outlierFraction, nt, kNoValue) || !resizeNoThrow(m.meanSignal, nt, kNoValue) ||
        !resizeNoThrow(m.dvars, nt, kNoValue) || (censor && !resizeNoThrow(m.keep, nt, std::uint8_t(1))) ||
        pass.signalSums.size() != nt || pass.differenceSquares.size() != nt)
        return false;
    if (m.haveCounts) {
        m.outliers = counts->outliers;
        m.spikes = counts->spikes;
    }
    const double assessed = double(m.assessedVoxels);
    // With no assessed voxels the loop is skipped and the NaN filled in above stays, instead of
    // dividing by zero.
    for (std::size_t t = 0; t < nt && m.assessedVoxels > 0; ++t) {
        if (m.haveCounts) m.outlierFraction[t] = double(m.outliers[t]) / assessed;
        m.meanSignal[t] = double(pass.signalSums[t]) / assessed;
        if (t > 0) m.dvars[t] = std::sqrt(double(pass.differenceSquares[t]) / assessed);
    }
    m.censoring = censor;
    m.censorAbove = censorAbove;
    // The threshold itself is still kept: at a limit of 0.1, a fraction of 0.1 stays and 0.11 is
    // censored.
    for (std::size_t t = 0; t < nt && censor; ++t) {
        // A volume without a fraction has no outliers to censor it for.
        if (!(m.outlierFraction[t] > censorAbove)) continue;
        m.keep[t] = 0;
        ++m.censored;
    }
    return true;
}

namespace {

// One NaN in the range makes the whole mean missing rather than being skipped: {NaN, 2, 4} gives 3
// from index 1 but NaN from index 0.
double meanOf(const std::vector<double>& values, std::size_t first) {
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t t = first; t < values.size(); ++t) {
        if (std::isnan(values[t])) return kNoValue;
        sum += values[t];
        ++count;
    }
    return count > 0 ? sum / double(count) : kNoValue;
}

}  // namespace

double meanOutlierFraction(const VolumeMeasures& m) { return meanOf(m.outlierFraction, 0); }

// Starts at the second volume because the first has no predecessor and its NaN would void the
// mean.
double meanDvars(const VolumeMeasures& m) { return meanOf(m.dvars, 1); }

std::vector<std::string> volumeHeading() {
    return {"volume", "outliers", "spikes", "outlier_fraction", "mean_signal", "dvars"};
}

// The cells must stay in the order of volumeHeading. Without counts the count vectors are empty,
// so they must not be indexed.
std::vector<std::string> volumeRow(const VolumeMeasures& m, std::size_t t) {
    return {std::to_string(t + 1), m.haveCounts ? std::to_string(m.outliers[t]) : "",
            m.haveCounts ? std::to_string(m.spikes[t]) : "", shortestDecimal(m.outlierFraction[t]),
            shortestDecimal(m.meanSignal[t]), shortestDecimal(m.dvars[t])};
}

namespace {

std::string tsvLine(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "\t" : "") + cells[i];
    return line + "\n";
}

}  // namespace

std::string volumesTsvText(const VolumeMeasures& m) {
    std::string out = tsvLine(volumeHeading());
    for (std::size_t t = 0; t < std::size_t(m.volumes); ++t) out += tsvLine(volumeRow(m, t));
    return out;
}

// Gives an empty text when censoring is off, because `keep` is only filled for it.
std::string censorText(const VolumeMeasures& m) {
    std::string out;
    for (std::uint8_t keep : m.keep) out += keep != 0 ? "1\n" : "0\n";
    return out;
}
