// SVG plots and images for the pages: coordinates in whole or two-decimal pixels, locale-independent.
#include "command/products/pages/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "command/products/pages/html_text.h"
#include "common/decimal_text.h"

namespace {

// Draws line plots and images made of cells as SVG text. For a plot, axisOver finds each axis's
// range, ticksOf chooses the ticks, Axis::position turns values into pixels and svgPlotHtml writes
// the frame, labels and curves. The same usable test picks the points that set the ranges and the
// points that are drawn, so the two places must stay in step. For an image, svgImageHtml turns
// values into fills and svgCellsHtml writes them as rectangles. The constants are the margins in
// pixels around the plotting area, which hold the title, ticks and axis labels.
constexpr int kLeft = 70, kRight = 16, kTop = 28, kBottom = 44;

std::string px(double value) { return fixedDecimal(value, 2); }

// About five steps of 1, 2 or 5 times a power of ten across the range.
double niceStep(double range) {
    // Written as a negation so that a NaN range also ends here and not in the logarithm.
    if (!(range > 0.0)) return 1.0;
    // For a range of 0.9, rough is 0.18, power is 0.1 and f is 1.8, which becomes 2 and gives a
    // step of 0.2.
    const double rough = range / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    const double f = rough / power;
    return (f < 1.5 ? 1.0 : f < 3.5 ? 2.0 : f < 7.5 ? 5.0 : 10.0) * power;
}

std::string tickText(double value, double step) {
    // Enough decimals to tell neighbouring ticks apart: a step of 0.05 gives 1.30, rounded up to
    // 2. The 1e-9 keeps a rounding error at an exact power of ten, such as 0.01, from adding a
    // decimal.
    const int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    return fixedDecimal(value, std::min(decimals, 6));
}

// low and high are in the units of the data on a logarithmic axis too, as position takes the
// logarithms itself: on an axis from 1 to 100, the value 10 lands halfway. They must differ, or
// position divides by zero. from may be greater than to; the y axis passes bottom and top in that
// order because SVG counts y downwards.
struct Axis {
    double low = 0.0, high = 1.0;
    bool log = false;
    double position(double v, double from, double to) const {
        const double a = log ? std::log10(low) : low, b = log ? std::log10(high) : high;
        const double t = ((log ? std::log10(v) : v) - a) / (b - a);
        return from + t * (to - from);
    }
};

bool usable(double v, bool log) { return std::isfinite(v) && (!log || v > 0.0); }

Axis axisOver(const SvgPlot& plot, bool xAxis) {
    Axis axis;
    axis.log = xAxis ? plot.logX : plot.logY;
    bool any = false;
    for (const SvgSeries& s : plot.series)
        for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            const double v = xAxis ? s.x[i] : s.y[i];
            // Both coordinates must be drawable before either counts, so a point that will be
            // skipped for its y does not stretch the x axis.
            if (!usable(s.x[i], plot.logX) || !usable(s.y[i], plot.logY)) continue;
            axis.low = any ? std::min(axis.low, v) : v;
            axis.high = any ? std::max(axis.high, v) : v;
            any = true;
        }
    if (!any) axis.low = axis.log ? 1.0 : 0.0, axis.high = axis.log ? 10.0 : 1.0;
    if (axis.log) {
        // The range grows to whole decades: 3 to 250 becomes 1 to 1000. If the values are all the
        // same power of ten, both ends meet there and one decade is added above.
        axis.low = std::pow(10.0, std::floor(std::log10(axis.low)));
        axis.high = std::pow(10.0, std::ceil(std::log10(axis.high)));
        if (axis.high <= axis.low) axis.high = axis.low * 10.0;
    } else if (axis.high <= axis.low) {
        // All values are equal here, so the range is opened around them: 20 gives 19 to 21, and 0
        // gives -1 to 1.
        const double pad = axis.low == 0.0 ? 1.0 : std::fabs(axis.low) * 0.05;
        axis.low -= pad, axis.high += pad;
    } else {
        // The margin of 5 percent keeps the outermost points off the frame.
        const double pad = (axis.high - axis.low) * 0.05;
        axis.low -= pad, axis.high += pad;
    }
    return axis;
}

std::vector<double> ticksOf(const Axis& axis, double& step, bool whole = false) {
    std::vector<double> ticks;
    if (axis.log) {
        step = 1.0;
        // axisOver has put low on a power of ten, so the ticks are whole decades. The factor on
        // high keeps the last one when repeated multiplication lands slightly above it.
        for (double v = axis.low; v <= axis.high * 1.0000001; v *= 10.0) ticks.push_back(v);
        return ticks;
    }
    step = niceStep(axis.high - axis.low);
    // The steps of niceStep from 1 upwards are whole numbers, so this minimum is enough to make
    // all the ticks whole.
    if (whole) step = std::max(step, 1.0);
    // Starts at the first multiple of step within the range, so 0.9 with a step of 1 starts at 1.
    // The small allowance saves the last tick from rounding errors in the sum, and a remainder
    // next to zero is set to exactly 0.
    for (double v = std::ceil(axis.low / step) * step; v <= axis.high + step * 1e-9; v += step)
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

// Decades from 1 up to a million are written out as whole numbers; smaller and larger ones take
// the shortest form.
std::string logTickText(double v) {
    return v >= 1.0 && v < 1e7 ? fixedDecimal(v, 0) : shortestDecimal(v);
}

}  // namespace

SvgSeries svgSeries(std::string label, std::vector<double> x, std::vector<double> y, std::string colour) {
    SvgSeries s;
    s.label = std::move(label);
    s.x = std::move(x);
    s.y = std::move(y);
    s.colour = std::move(colour);
    return s;
}

std::string svgPlotHtml(const SvgPlot& plot) {
    // The ranges span all the series together, so the curves of one plot can be compared directly.
    const Axis x = axisOver(plot, true), y = axisOver(plot, false);
    const double left = kLeft, right = plot.width - kRight, top = kTop, bottom = plot.height - kBottom;
    std::string out = "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(plot.width) +
                      "\" height=\"" + std::to_string(plot.height) + "\" viewBox=\"0 0 " + std::to_string(plot.width) +
                      " " + std::to_string(plot.height) + "\" role=\"img\" aria-label=\"" + htmlText(plot.title) +
                      "\" font-family=\"sans-serif\" font-size=\"11\">\n";
    out += "<text x=\"" + px(left) + "\" y=\"16\" font-size=\"13\" font-weight=\"bold\">" + htmlText(plot.title) + "</text>\n";
    out += "<rect x=\"" + px(left) + "\" y=\"" + px(top) + "\" width=\"" + px(right - left) + "\" height=\"" +
           px(bottom - top) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    double step = 0.0;
    for (double v : ticksOf(x, step, plot.wholeX)) {
        const double at = x.position(v, left, right);
        out += "<line x1=\"" + px(at) + "\" y1=\"" + px(bottom) + "\" x2=\"" + px(at) + "\" y2=\"" + px(bottom + 4) +
               "\" stroke=\"#888\"/><text x=\"" + px(at) + "\" y=\"" + px(bottom + 16) + "\" text-anchor=\"middle\">" +
               (x.log ? logTickText(v) : tickText(v, step)) + "</text>\n";
    }
    for (double v : ticksOf(y, step)) {
        const double at = y.position(v, bottom, top);
        out += "<line x1=\"" + px(left - 4) + "\" y1=\"" + px(at) + "\" x2=\"" + px(left) + "\" y2=\"" + px(at) +
               "\" stroke=\"#888\"/><text x=\"" + px(left - 6) + "\" y=\"" + px(at + 4) + "\" text-anchor=\"end\">" +
               (y.log ? logTickText(v) : tickText(v, step)) + "</text>\n";
    }
    out += "<text x=\"" + px((left + right) / 2) + "\" y=\"" + px(plot.height - 6.0) + "\" text-anchor=\"middle\">" +
           htmlText(plot.xLabel) + "</text>\n";
    out += "<text transform=\"translate(14 " + px((top + bottom) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           htmlText(plot.yLabel) + "</text>\n";
    for (std::size_t k = 0; k < plot.series.size(); ++k) {
        const SvgSeries& s = plot.series[k];
        std::string points;
        std::string dots;
        for (std::size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            // i still counts the skipped points, so titles and links stay with their own points.
            // The line joins the neighbours of a skipped point directly, without a gap.
            if (!usable(s.x[i], plot.logX) || !usable(s.y[i], plot.logY)) continue;
            const std::string cx = px(x.position(s.x[i], left, right)), cy = px(y.position(s.y[i], bottom, top));
            points += (points.empty() ? "" : " ") + cx + "," + cy;
            if (!s.markers) continue;
            std::string dot = "<circle cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"4\" fill=\"" + s.colour + "\">";
            // Browsers show a title element inside a shape as its tooltip.
            if (i < s.titles.size()) dot += "<title>" + htmlText(s.titles[i]) + "</title>";
            dot += "</circle>";
            if (i < s.links.size() && !s.links[i].empty()) dot = "<a href=\"" + htmlPath(s.links[i]) + "\">" + dot + "</a>";
            dots += dot + "\n";
        }
        if (s.line && !points.empty())
            out += "<polyline fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"1.5\"" +
                   (s.dashed ? " stroke-dasharray=\"5 4\"" : "") + " points=\"" + points + "\"/>\n";
        // SVG paints in document order, so the dots come after the line to lie on top of it.
        out += dots;
        // The legend is needed only to tell several curves apart. It takes 14 pixels per series
        // inside the top right corner: the second one, k = 1, has its text at 28 + 14 + 14 = 56.
        if (plot.series.size() > 1) {
            const double ly = top + 14.0 + 14.0 * double(k);
            out += "<line x1=\"" + px(right - 150) + "\" y1=\"" + px(ly - 4) + "\" x2=\"" + px(right - 130) + "\" y2=\"" +
                   px(ly - 4) + "\" stroke=\"" + s.colour + "\" stroke-width=\"2\"" +
                   (s.dashed ? " stroke-dasharray=\"5 4\"" : "") + "/><text x=\"" + px(right - 125) + "\" y=\"" + px(ly) +
                   "\">" + htmlText(s.label) + "</text>\n";
        }
    }
    return out + "</svg>\n";
}

// Cuts off about one percent of the finite values at either end, so that a few extreme voxels do
// not press the rest into a narrow band of greys. With 4096 finite values, low is the sorted entry
// 40 and high the entry 4054. Without a finite value the window stays 0 to 1.
void greyWindowOf(const std::vector<double>& values, double& low, double& high) {
    std::vector<double> finite;
    for (double v : values)
        if (std::isfinite(v)) finite.push_back(v);
    low = 0.0, high = 1.0;
    if (finite.empty()) return;
    std::sort(finite.begin(), finite.end());
    low = finite[std::size_t(0.01 * double(finite.size() - 1))];
    high = finite[std::size_t(0.99 * double(finite.size() - 1))];
    // svgImageHtml divides by high - low, so a flat image needs a window of some width.
    if (!(high > low)) high = low + 1.0;
}

// Expects fills to hold rows times columns entries, row by row from the top. The viewBox counts in
// cells while width and height are in pixels, so the rectangles and the outline use cell units,
// and cells need not be square.
std::string svgCellsHtml(const SvgCells& cells) {
    const int w = cells.columns * cells.cellWidth, h = cells.rows * cells.cellHeight;
    std::string out = "<svg class=\"" + htmlText(cells.cssClass) + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
                      "\" height=\"" + std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(cells.columns) + " " +
                      std::to_string(cells.rows) + "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\" "
                      "role=\"img\" aria-label=\"" + htmlText(cells.title) + "\">\n";
    for (int row = 0; row < cells.rows; ++row) {
        const std::string* line = cells.fills.data() + std::size_t(row) * std::size_t(cells.columns);
        for (int column = 0; column < cells.columns;) {
            // Equal neighbours in a row share one rectangle, which keeps the markup small: fills
            // a, a, a, b give one of width 3 and one of width 1.
            int end = column + 1;
            while (end < cells.columns && line[end] == line[column]) ++end;
            out += "<rect x=\"" + std::to_string(column) + "\" y=\"" + std::to_string(row) + "\" width=\"" +
                   std::to_string(end - column) + "\" height=\"1\" fill=\"" + htmlText(line[column]) + "\"/>";
            column = end;
        }
        out += "\n";
    }
    // The outline is added as markup and comes last so that the cells do not cover it.
    return out + cells.outline + "</svg>\n";
}

std::string svgImageHtml(const SvgImage& image) {
    SvgCells cells;
    cells.title = image.title;
    cells.columns = image.nx, cells.rows = image.ny;
    cells.cellWidth = cells.cellHeight = image.scale;
    for (int row = 0; row < image.ny; ++row) {
        const int y = image.ny - 1 - row;  // y up on screen
        for (int x = 0; x < image.nx; ++x) {
            const double v = image.values[std::size_t(y) * std::size_t(image.nx) + std::size_t(x)];
            // NaN has to be caught before the clamping below, which gives no usable grey for it.
            // Infinite values need no such case, as they clamp to black or white.
            if (std::isnan(v)) {
                cells.fills.push_back("#d00");
                continue;
            }
            // Maps low to 0 and high to 255: in a window from 10 to 20, the value 15 gives 127.5,
            // rounded to 128.
            const int g = int(std::lround(std::min(1.0, std::max(0.0, (v - image.low) / (image.high - image.low))) * 255.0));
            cells.fills.push_back("rgb(" + std::to_string(g) + "," + std::to_string(g) + "," + std::to_string(g) + ")");
        }
    }
    // The bounds are inclusive, hence the + 1, and an end below its start means no outline. The
    // box is flipped like the rows: with ny = 64, y from 22 to 42 starts at row 21 and is 21 high.
    // Dividing by the scale makes the stroke 1.5 pixels wide, as the viewBox counts in cells.
    if (image.x1 >= image.x0 && image.y1 >= image.y0)
        cells.outline = "<rect x=\"" + std::to_string(image.x0) + "\" y=\"" + std::to_string(image.ny - 1 - image.y1) +
                        "\" width=\"" + std::to_string(image.x1 - image.x0 + 1) + "\" height=\"" +
                        std::to_string(image.y1 - image.y0 + 1) + "\" fill=\"none\" stroke=\"#e22\" stroke-width=\"" +
                        px(1.5 / image.scale) + "\"/>\n";
    cells.cssClass = "image";
    return svgCellsHtml(cells);
}
