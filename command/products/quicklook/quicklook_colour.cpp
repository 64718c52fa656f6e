// Grey window and colour scales of the quick-look picture.
#include "command/products/quicklook/quicklook_colour.h"

#include <algorithm>
#include <cmath>

#include "command/products/quicklook/finite_ranks.h"
#include "command/products/quicklook/raster_canvas.h"

namespace {

// Turns the numbers of the quick-look picture into colours. greyWindow reads the whole temporal
// mean first, and greyLevel then places one value within that window; map values and carpet scores
// are coloured one by one without such a pass. Components stay doubles until colourByte makes
// bytes of them.
const char kSignedMapTitle[] = "Outliers (max stddev)";

double clamp01(double t) {
    if (std::isnan(t)) return 1.0;  // inf / inf: both at the top
    return std::min(1.0, std::max(0.0, t));
}

// The rank nearest to `fraction` of the way through n values.
std::size_t nearestRank(std::size_t n, double fraction) {
    double position = fraction * static_cast<double>(n - 1);
    return static_cast<std::size_t>(std::floor(position + 0.5));
}

}  // namespace

GreyWindow greyWindow(const std::vector<float>& mean, WorkerSet* workers) {
    FiniteBins bins;
    countFiniteBins(mean, workers, bins);
    // Has to come before the ranks: nearestRank subtracts 1 from an unsigned count, which would
    // wrap at 0.
    if (bins.finite == 0) return {0.0, 1.0};
    // Ranks count from 0: 101 finite values give ranks 2 and 98.
    const std::size_t low = nearestRank(bins.finite, 0.02), high = nearestRank(bins.finite, 0.98);
    GreyWindow window{finiteValueAtRank(mean, bins, low, workers), finiteValueAtRank(mean, bins, high, workers)};
    if (!(window.high > window.low)) window = {bins.smallest, bins.largest};
    // A constant image still has equal ends here; greyLevel divides by their difference.
    if (!(window.high > window.low)) window.high = window.low + 1.0;
    return window;
}

double greyLevel(float mean, GreyWindow window) {
    if (std::isnan(mean)) return 0.0;
    return clamp01((static_cast<double>(mean) - window.low) / (window.high - window.low));
}

bool mapShowsBothSigns(const QuicklookMap& map) {
    return map.name.compare(0, sizeof kSignedMapTitle - 1, kSignedMapTitle) == 0;
}

QuicklookRgb positiveScale(double t) { return {1.0, t, 0.0}; }

QuicklookRgb negativeScale(double t) { return {0.0, t, 1.0}; }

bool mapColour(float value, float lower, float upper, bool bothSigns, QuicklookRgb& colour) {
    if (std::isnan(value)) return false;
    double v = value;
    bool negative = bothSigns && v < 0.0;
    if (negative) v = -v;
    if (!(v >= lower)) return false;  // also for a NaN threshold
    // With lower 3 and upper 5, a value of -4 in a map of both signs gives v = 4, t = 0.5 and the
    // colour {0, 0.5, 1}.
    double t = upper > lower ? clamp01((v - lower) / (static_cast<double>(upper) - lower)) : 1.0;
    colour = negative ? negativeScale(t) : positiveScale(t);
    return true;
}

QuicklookRgb carpetColour(float score) {
    if (std::isnan(score)) return {0.5, 0.5, 0.5};
    // A score of 1.5 fades the other two components to 0.5, a half-strength red.
    const double fade = 1.0 - std::min(1.0, std::fabs(static_cast<double>(score)) / kCarpetScoreLimit);
    return score >= 0.0f ? QuicklookRgb{1.0, fade, fade} : QuicklookRgb{fade, fade, 1.0};
}

unsigned colourByte(double component) {
    // Clamping keeps each component within its own eight bits when rgb24Pixel shifts them
    // together.
    return roundedByte(clamp01(component) * 255.0);
}

std::uint32_t rgb24Pixel(QuicklookRgb c) {
    return (colourByte(c.r) << 16) | (colourByte(c.g) << 8) | colourByte(c.b);
}
