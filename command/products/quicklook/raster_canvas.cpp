// The quick-look picture's raster: exact area coverage for axis-aligned rectangles, 8 x 8 samples per
// pixel for lines and circles, each shape blended once over what is there.
#include "command/products/quicklook/raster_canvas.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>
#include <new>

#include "command/products/quicklook/picture_bands.h"

namespace {

constexpr int kSamples = 8;  // per pixel side: 64 coverage levels for lines and circles
constexpr int kLineBandRows = 8;  // rows of a line's samples taken together on the workers

double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Samples of a bounding box, one 64-bit set per pixel.
struct SampleMask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::unique_ptr<std::uint64_t[]> bits;  // each band of rows zeroes its own
};

int floorClamp(double v, int low, int high) {
    if (!(v > low)) return low;
    if (!(v < high)) return high;
    return static_cast<int>(std::floor(v));
}

double sampleOffset(int i) { return (i + 0.5) / kSamples; }

}  // namespace

std::uint8_t rasterByte(double component) {
    if (std::isnan(component)) return 255;
    return roundedByte(std::min(1.0, std::max(0.0, component)) * 255.0);
}

RasterCanvas::RasterCanvas(int width, int height) {
    if (width <= 0 || height <= 0) return;
    try {
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255);
    } catch (const std::bad_alloc&) {
        pixels_.clear();
        return;
    }
    width_ = width;
    height_ = height;
}

void RasterCanvas::setColour(double r, double g, double b) {
    colour_[0] = rasterByte(r);
    colour_[1] = rasterByte(g);
    colour_[2] = rasterByte(b);
}

void RasterCanvas::setFont(double size, bool bold) {
    fontSize_ = size;
    fontBold_ = bold;
}

void RasterCanvas::paint() { setBlock(0, 0, width_, height_, colour_); }

void RasterCanvas::rectangle(double x, double y, double w, double h) { rects_.push_back({x, y, w, h}); }

void RasterCanvas::moveTo(double x, double y) { lines_.push_back({{x, y}}); }

void RasterCanvas::lineTo(double x, double y) {
    if (lines_.empty()) lines_.push_back({});
    lines_.back().push_back({x, y});
}

void RasterCanvas::circle(double cx, double cy, double radius) { circles_.push_back({cx, cy, radius}); }

void RasterCanvas::clearPath() {
    rects_.clear();
    circles_.clear();
    lines_.clear();
}

void RasterCanvas::blend(int x, int y, const std::uint8_t rgb[3], double coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || !(coverage > 0.0)) return;
    std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    if (coverage >= 1.0) {  // what the sum below gives then
        p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2];
        return;
    }
    for (int c = 0; c < 3; ++c) p[c] = roundedByte(rgb[c] * coverage + p[c] * (1.0 - coverage));
}

void RasterCanvas::setBlock(int x, int y, int w, int h, const std::uint8_t rgb[3]) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
    for (int row = y0; row < y1; ++row) {
        std::uint8_t* p = &pixels_[(static_cast<std::size_t>(row) * width_ + x0) * 3];
        for (int column = x0; column < x1; ++column, p += 3) {
            p[0] = rgb[0];
            p[1] = rgb[1];
            p[2] = rgb[2];
        }
    }
}

void RasterCanvas::pixelAt(int x, int y, std::uint8_t rgb[3]) const {
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 3];
    rgb[0] = p[0];
    rgb[1] = p[1];
    rgb[2] = p[2];
}

// Each pixel gets the area of it the rectangle covers, less what the rectangle shrunk by `inset`
// covers (an outline) when inset is positive.
void RasterCanvas::fillRectExact(const Rect& r, double inset) {
    const double x0 = r.x, x1 = r.x + r.w, y0 = r.y, y1 = r.y + r.h;
    const double ix0 = x0 + inset, ix1 = x1 - inset, iy0 = y0 + inset, iy1 = y1 - inset;
    const bool hollow = inset > 0.0 && ix1 > ix0 && iy1 > iy0;
    const int px0 = floorClamp(x0, 0, width_), px1 = floorClamp(std::ceil(x1), 0, width_);
    const int py0 = floorClamp(y0, 0, height_), py1 = floorClamp(std::ceil(y1), 0, height_);
    for (int py = py0; py < py1; ++py) {
        for (int px = px0; px < px1; ++px) {
            double coverage = overlap(px, px + 1.0, x0, x1) * overlap(py, py + 1.0, y0, y1);
            if (hollow) coverage -= overlap(px, px + 1.0, ix0, ix1) * overlap(py, py + 1.0, iy0, iy1);
            blend(px, py, coverage);
        }
    }
}

void RasterCanvas::strokeRect(const Rect& r) {
    const double half = lineWidth_ / 2.0;
    fillRectExact({r.x - half, r.y - half, r.w + lineWidth_, r.h + lineWidth_}, lineWidth_);
}

void RasterCanvas::strokePolyline(const std::vector<RasterPoint>& line) {
    if (line.size() < 2) return;
    const double half = lineWidth_ / 2.0;
    double left = line[0].x, right = left, top = line[0].y, bottom = top;
    for (const RasterPoint& p : line) {
        left = std::min(left, p.x), right = std::max(right, p.x);
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    SampleMask mask;
    mask.x0 = floorClamp(left - half, 0, width_);
    mask.y0 = floorClamp(top - half, 0, height_);
    mask.w = floorClamp(right + half, 0, width_ - 1) + 1 - mask.x0;
    mask.h = floorClamp(bottom + half, 0, height_ - 1) + 1 - mask.y0;
    if (mask.w <= 0 || mask.h <= 0) return;
    mask.bits.reset(new std::uint64_t[static_cast<std::size_t>(mask.w) * mask.h]);
    const std::size_t last = line.size() - 2;
    // Each band of the mask's rows takes the samples of every segment in its rows and blends its
    // pixels: the bands share no pixel, so they may run in any order.
    auto band = [&](int piece) {
        const RowBand rows = rowBand(mask.h, kLineBandRows, piece);
        const int bandTop = mask.y0 + rows.begin, bandBottom = mask.y0 + rows.end - 1;
        std::fill(mask.bits.get() + static_cast<std::size_t>(rows.begin) * mask.w,
                  mask.bits.get() + static_cast<std::size_t>(rows.end) * mask.w, std::uint64_t{0});
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            const RasterPoint a = line[i], b = line[i + 1];
            const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
            // Round joins at the inner points; the path's own two ends are cut square.
            const bool openStart = i == 0, openEnd = i == last;
            if (length2 == 0.0 && join_ != LineJoin::Round) continue;
            const int sx0 = floorClamp(std::min(a.x, b.x) - half, mask.x0, mask.x0 + mask.w - 1);
            const int sx1 = floorClamp(std::max(a.x, b.x) + half, mask.x0, mask.x0 + mask.w - 1);
            const int top0 = floorClamp(std::min(a.y, b.y) - half, mask.y0, mask.y0 + mask.h - 1);
            const int bottom1 = floorClamp(std::max(a.y, b.y) + half, mask.y0, mask.y0 + mask.h - 1);
            if (bottom1 < bandTop || top0 > bandBottom) continue;  // not in the band's rows
            const int sy0 = std::max(top0, bandTop), sy1 = std::min(bottom1, bandBottom);
            // Whether a point is in this segment's part of the line: a band with round ends where the
            // line goes on, square ends at the path's own two ends. The part is convex.
            auto inside = [&](double x, double y) {
                double t = length2 > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy) / length2 : 0.0;
                if ((openStart && t < 0.0) || (openEnd && t > 1.0)) return false;
                t = std::min(1.0, std::max(0.0, t));
                const double ex = x - (a.x + t * dx), ey = y - (a.y + t * dy);
                return ex * ex + ey * ey <= half * half;
            };
            for (int py = sy0; py <= sy1; ++py) {
                for (int px = sx0; px <= sx1; ++px) {
                    std::uint64_t& cell = mask.bits[static_cast<std::size_t>(py - mask.y0) * mask.w + (px - mask.x0)];
                    // A pixel whose corners are all in is covered (the part is convex); one whose centre is
                    // farther from the segment than half the width and half the pixel's diagonal has no sample in.
                    if (inside(px, py) && inside(px + 1.0, py) && inside(px, py + 1.0) && inside(px + 1.0, py + 1.0)) {
                        cell = ~std::uint64_t{0};
                        continue;
                    }
                    const double cx = px + 0.5, cy = py + 0.5;
                    const double along = length2 > 0.0 ? ((cx - a.x) * dx + (cy - a.y) * dy) / length2 : 0.0;
                    const double t = std::min(1.0, std::max(0.0, along));
                    const double fx = cx - (a.x + t * dx), fy = cy - (a.y + t * dy);
                    const double reach = half + 0.7072;
                    if (fx * fx + fy * fy > reach * reach) continue;
                    std::uint64_t bits = 0;
                    for (int j = 0; j < kSamples; ++j)
                        for (int k = 0; k < kSamples; ++k)
                            if (inside(px + sampleOffset(k), py + sampleOffset(j)))
                                bits |= std::uint64_t{1} << (j * kSamples + k);
                    cell |= bits;
                }
            }
        }
        for (int y = rows.begin; y < rows.end; ++y)
            for (int x = 0; x < mask.w; ++x) {
                const std::uint64_t bits = mask.bits[static_cast<std::size_t>(y) * mask.w + x];
                if (bits != 0) blend(mask.x0 + x, mask.y0 + y, std::bitset<64>(bits).count() / 64.0);
            }
    };
    const bool share = static_cast<long long>(mask.w) * mask.h >= kSharedPixels;
    sharePieces(share ? workers_ : nullptr, bandCount(mask.h, kLineBandRows), band);
}

void RasterCanvas::fill() {
    for (const Rect& r : rects_) fillRectExact(r, 0.0);
    for (const Circle& c : circles_) {
        const int px0 = floorClamp(c.cx - c.r, 0, width_), px1 = floorClamp(c.cx + c.r, 0, width_ - 1);
        const int py0 = floorClamp(c.cy - c.r, 0, height_), py1 = floorClamp(c.cy + c.r, 0, height_ - 1);
        for (int py = py0; py <= py1; ++py)
            for (int px = px0; px <= px1; ++px) {
                int inside = 0;
                for (int j = 0; j < kSamples; ++j)
                    for (int k = 0; k < kSamples; ++k) {
                        const double ex = px + sampleOffset(k) - c.cx, ey = py + sampleOffset(j) - c.cy;
                        inside += ex * ex + ey * ey <= c.r * c.r;
                    }
                blend(px, py, inside / 64.0);
            }
    }
    clearPath();
}

void RasterCanvas::stroke() {
    for (const Rect& r : rects_) strokeRect(r);
    for (const std::vector<RasterPoint>& line : lines_) strokePolyline(line);
    clearPath();
}

void RasterCanvas::fillVerticalGradient(int x, int y, int w, int h, double start, double end,
                                        const std::vector<GradientStop>& stops) {
    if (stops.empty() || end == start) return;
    for (int row = std::max(0, y); row < std::min(height_, y + h); ++row) {
        // Sampled at the pixel's centre, the colour held beyond the first and last stops.
        const double t = (row + 0.5 - start) / (end - start);
        GradientStop low = stops.front(), high = stops.back();
        for (std::size_t i = 0; i + 1 < stops.size(); ++i)
            if (t >= stops[i].at && t <= stops[i + 1].at) {
                low = stops[i];
                high = stops[i + 1];
                break;
            }
        double f = high.at > low.at ? (t - low.at) / (high.at - low.at) : 0.0;
        if (t <= stops.front().at) low = high = stops.front(), f = 0.0;
        if (t >= stops.back().at) low = high = stops.back(), f = 0.0;
        const std::uint8_t rgb[3] = {rasterByte(low.r + f * (high.r - low.r)), rasterByte(low.g + f * (high.g - low.g)),
                                     rasterByte(low.b + f * (high.b - low.b))};
        setBlock(x, row, w, 1, rgb);
    }
}
