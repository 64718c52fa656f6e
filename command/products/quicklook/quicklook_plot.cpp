// Count plot: two series over the volumes, with axes, ticks, grid lines and a legend in the heading.
#include "command/products/quicklook/quicklook_plot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "command/products/quicklook/quicklook_text.h"

namespace {

// Draws the two count series on shared axes. countPlotScale derives one scale from the layout and
// both series, and plotX and plotY map volumes and counts through it, for the curves, the ticks
// and quicklookPlotPoint alike, so a reported point matches the drawn one. Volumes are numbered
// from 1 on the axis but indexed from 0 in the vectors; callers of plotX add the 1.
constexpr double kInset = 10.0;         // points keep this far from the frame
constexpr double kMinVolumeTickGap = 56.0;
constexpr double kMinCountTickGap = 36.0;
constexpr int kMarkerLimit = 100;       // more volumes than this: lines only
const QuicklookRgb kOutlierColour{0.85, 0.33, 0.0};
const QuicklookRgb kSpikeColour{0.10, 0.35, 0.80};

// Borrows the counts from the input, which must outlive it.
struct Series {
    const std::vector<int>* counts;
    QuicklookRgb colour;
    const char* label;
};

// Counts and their steps are whole numbers: written in full, never with an exponent.
std::string countLabel(double count) {
    long long whole = std::llround(count);
    return whole < 0 ? "\xE2\x88\x92" + std::to_string(-whole) : std::to_string(whole);
}

void setColour(RasterCanvas& cr, QuicklookRgb c) { cr.setColour(c.r, c.g, c.b); }

void drawSeries(RasterCanvas& cr, const CountPlotScale& scale, const Series& series) {
    const std::vector<int>& counts = *series.counts;
    if (counts.empty()) return;
    setColour(cr, series.colour);
    cr.setLineWidth(1.6);
    cr.setLineJoin(LineJoin::Round);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        double x = plotX(scale, static_cast<int>(i) + 1), y = plotY(scale, counts[i]);
        if (i == 0) cr.moveTo(x, y); else cr.lineTo(x, y);
    }
    cr.stroke();
    // The line is already stroked at this point, so long series only lose their markers. A series
    // of one count has no line segment, and its marker is what shows it.
    if (counts.size() > kMarkerLimit) return;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        cr.circle(plotX(scale, static_cast<int>(i) + 1), plotY(scale, counts[i]), 3.0);
        cr.fill();
    }
}

void drawLegend(RasterCanvas& cr, double right, double baseline, const Series* series, int count) {
    setFont(cr, 13, false);
    double x = right;
    // Goes from the last entry to the first, as x starts at the right edge and each label's width
    // is known only once measured. An entry takes its label, 34 pixels for the line sample and a
    // gap of 24.
    for (int i = count - 1; i >= 0; --i) {
        double width = textWidth(cr, series[i].label);
        x -= width;
        cr.setColour(0.15, 0.15, 0.15);
        drawText(cr, x, baseline, series[i].label, TextAlign::Left);
        setColour(cr, series[i].colour);
        cr.setLineWidth(2.0);
        cr.moveTo(x - 34, baseline - 4.5);
        cr.lineTo(x - 8, baseline - 4.5);
        cr.stroke();
        cr.circle(x - 21, baseline - 4.5, 3.0);
        cr.fill();
        x -= 34 + 24;
    }
}

}  // namespace

// The smallest of 1, 2, 5, 10, 20, 50 and so on that is not below the value: 7 gives 10 and 23
// gives 50. Zero and negative values give 1, so steps stay whole and positive.
double niceStep(double value) {
    double step = 1.0;
    while (step < value) {
        if (step * 2 >= value) return step * 2;
        if (step * 5 >= value) return step * 5;
        step *= 10;
    }
    return step;
}

CountPlotScale countPlotScale(const QuicklookLayout& layout, const QuicklookInput& in) {
    CountPlotScale scale{layout.plotFrame, layout.volumeCount, 1, 0.0, 1.0, 1.0};
    // Both start at 0, so the axis always includes zero.
    int highest = 0, lowest = 0;
    for (const std::vector<int>* counts : {&in.outlierCounts, &in.spikeCounts}) {
        for (int c : *counts) highest = std::max(highest, c), lowest = std::min(lowest, c);
    }
    double usableH = scale.frame.h - 2 * kInset;
    int maxTicks = std::max(1, static_cast<int>(usableH / kMinCountTickGap));
    // A frame of 230 leaves 210 usable pixels, room for 5 steps. A highest count of 37 gives 37 /
    // 5 = 7.4, hence a step of 10 and an axis up to 40.
    scale.countStep = niceStep((static_cast<double>(highest) - lowest) / maxTicks);
    // At least 1 even when all counts are 0: plotY divides by the distance between high and low.
    scale.countHigh = std::max(1.0, std::ceil(highest / scale.countStep) * scale.countStep);
    scale.countLow = std::floor(lowest / scale.countStep) * scale.countStep;
    double usableW = scale.frame.w - 2 * kInset;
    int maxVolumeTicks = std::max(1, static_cast<int>(usableW / kMinVolumeTickGap));
    // With 712 usable pixels there is room for 12 steps; 300 volumes make 25 per step, rounded up
    // to 50.
    scale.volumeStep = static_cast<int>(niceStep(static_cast<double>(scale.volumes) / maxVolumeTicks));
    return scale;
}

// Starts at 1, so a step of 50 marks 1, 51, 101; the last volume gets a tick only if a step
// happens to reach it. A step below 1 would keep the loop from ending.
std::vector<int> volumeTicks(int volumes, int step) {
    std::vector<int> ticks;
    if (step < 1) step = 1;
    for (int v = 1; v <= volumes; v += step) ticks.push_back(v);
    return ticks;
}

double plotX(const CountPlotScale& scale, int volumeNumber) {
    // One volume has no span to divide by and is put in the middle.
    if (scale.volumes <= 1) return scale.frame.x + scale.frame.w / 2.0;
    return scale.frame.x + kInset +
           (volumeNumber - 1) * (scale.frame.w - 2 * kInset) / (scale.volumes - 1);
}

// Pixels count downwards, so higher counts are subtracted from the bottom: on an axis from 0 to 40
// over 210 pixels, a count of 10 lies 52.5 above it.
double plotY(const CountPlotScale& scale, double count) {
    double bottom = scale.frame.y + scale.frame.h - kInset;
    return bottom - (count - scale.countLow) / (scale.countHigh - scale.countLow) * (scale.frame.h - 2 * kInset);
}

void drawCountPlot(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in) {
    CountPlotScale scale = countPlotScale(layout, in);
    const QuicklookRect& f = scale.frame;
    Series series[] = {{&in.outlierCounts, kOutlierColour, "outliers"},
                       {&in.spikeCounts, kSpikeColour, "spikes"}};

    cr.setColour(0, 0, 0);
    setFont(cr, 15, true);
    drawText(cr, layout.contentX, layout.plotTop + 20, "Outliers and spikes per volume", TextAlign::Left);
    if (scale.volumes > 0) drawLegend(cr, f.x + f.w, layout.plotTop + 20, series, 2);

    cr.setColour(0.985, 0.985, 0.985);
    cr.rectangle(f.x, f.y, f.w, f.h);
    cr.fill();
    setFont(cr, 12, false);
    if (scale.volumes > 0) {
        // Count axis: grid lines and labels.
        cr.setLineWidth(1.0);
        // Half a step of slack draws the top line even if the running sum ends slightly above
        // countHigh.
        for (double c = scale.countLow; c <= scale.countHigh + 0.5 * scale.countStep; c += scale.countStep) {
            // The half pixel puts a line of width 1 on one row of pixels instead of across two.
            double y = std::round(plotY(scale, c)) + 0.5;
            cr.setColour(0.86, 0.86, 0.86);
            cr.moveTo(f.x, y);
            cr.lineTo(f.x + f.w, y);
            cr.stroke();
            cr.setColour(0.2, 0.2, 0.2);
            drawText(cr, f.x - 8, y + 4, countLabel(c), TextAlign::Right);
        }
        // Volume axis: evenly from volume 1.
        cr.setColour(0.2, 0.2, 0.2);
        for (int v : volumeTicks(scale.volumes, scale.volumeStep)) {
            double x = std::round(plotX(scale, v)) + 0.5;
            cr.moveTo(x, f.y + f.h);
            cr.lineTo(x, f.y + f.h + 5);
            cr.stroke();
            drawText(cr, x, f.y + f.h + 19, labelNumber(v), TextAlign::Centre);
        }
        // Drawn after the grid so that the curves lie over it, with spikes over outliers.
        for (const Series& s : series) drawSeries(cr, scale, s);
    } else {
        cr.setColour(0.4, 0.4, 0.4);
        setFont(cr, 15, false);
        drawText(cr, f.x + f.w / 2.0, f.y + f.h / 2.0 + 5,
                 fitText(cr, in.plotNote.empty() ? "no volumes" : in.plotNote, f.w - 20), TextAlign::Centre);
    }
    cr.setColour(0.25, 0.25, 0.25);
    cr.setLineWidth(1.0);
    cr.rectangle(f.x + 0.5, f.y + 0.5, f.w - 1, f.h - 1);
    cr.stroke();

    // Axis names.
    setFont(cr, 13, false);
    cr.setColour(0.1, 0.1, 0.1);
    drawText(cr, f.x + f.w / 2.0, f.y + f.h + 40, "volume", TextAlign::Centre);
    drawTextUp(cr, layout.contentX + 16, f.y + f.h / 2.0, "voxels", TextAlign::Centre);
}

// `volume` counts from 0 and must lie within the chosen series, which can be shorter than the
// axis. Rounding down gives the pixel that contains the point.
bool quicklookPlotPoint(const QuicklookInput& in, bool spikes, int volume, int& px, int& py) {
    std::string error;
    if (!checkQuicklookInput(in, error)) return false;
    const std::vector<int>& counts = spikes ? in.spikeCounts : in.outlierCounts;
    if (volume < 0 || static_cast<std::size_t>(volume) >= counts.size()) return false;
    CountPlotScale scale = countPlotScale(layoutQuicklook(in), in);
    px = static_cast<int>(std::floor(plotX(scale, volume + 1)));
    py = static_cast<int>(std::floor(plotY(scale, counts[volume])));
    return true;
}
