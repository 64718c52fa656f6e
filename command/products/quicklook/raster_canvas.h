// A small RGB raster for the quick-look picture: a current colour, font and line width, and a path of
// rectangles, polylines and circles that is filled or stroked with anti-aliased edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/worker_set.h"

struct RasterPoint {
    double x, y;
};

struct GradientStop {
    double at;  // 0 at the gradient's start, 1 at its end
    double r, g, b;
};

enum class LineJoin { Miter, Round };

class RasterCanvas {
public:
    // A white canvas; empty (ok() false) when width or height is not positive or memory is short.
    RasterCanvas(int width, int height);

    bool ok() const { return !pixels_.empty(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Rows top down, three bytes (red, green, blue) per pixel.
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // The colour of what comes next, each component in [0, 1].
    void setColour(double r, double g, double b);
    void setLineWidth(double width) { lineWidth_ = width; }
    void setLineJoin(LineJoin join) { join_ = join; }
    void setFont(double size, bool bold);
    double fontSize() const { return fontSize_; }
    bool fontBold() const { return fontBold_; }
    // Who draws the larger shapes in bands of rows (null: the caller alone); the pixels are the
    // same either way.
    void setWorkers(WorkerSet* workers) { workers_ = workers; }
    WorkerSet* workers() const { return workers_; }

    // The whole canvas in the current colour.
    void paint();

    // The path: rectangles, polylines (moveTo starts one) and whole circles.
    void rectangle(double x, double y, double w, double h);
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void circle(double cx, double cy, double radius);

    // Fill covers the rectangles and circles, stroke follows the polylines (butt ends; joins as set)
    // and the rectangles' outlines, both a line width wide. Each clears the path.
    void fill();
    void stroke();

    // A rectangle whose colour runs along y from `start` (at 0) to `end` (at 1) through the stops.
    void fillVerticalGradient(int x, int y, int w, int h, double start, double end,
                              const std::vector<GradientStop>& stops);

    // One pixel blended over what is there: coverage 0 keeps it, 1 replaces it with `rgb`.
    void blend(int x, int y, const std::uint8_t rgb[3], double coverage);
    void blend(int x, int y, double coverage) { blend(x, y, colour_, coverage); }
    // A block of pixels set to one colour (no blending), clipped to the canvas.
    void setBlock(int x, int y, int w, int h, const std::uint8_t rgb[3]);
    // The colour at a pixel (tests and text).
    void pixelAt(int x, int y, std::uint8_t rgb[3]) const;

private:
    struct Rect {
        double x, y, w, h;
    };
    struct Circle {
        double cx, cy, r;
    };
    void clearPath();
    void fillRectExact(const Rect& r, double inset);
    void strokeRect(const Rect& r);
    void strokePolyline(const std::vector<RasterPoint>& line);

    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> pixels_;
    std::uint8_t colour_[3] = {0, 0, 0};
    double lineWidth_ = 2.0;
    LineJoin join_ = LineJoin::Miter;
    double fontSize_ = 10.0;
    bool fontBold_ = false;
    WorkerSet* workers_ = nullptr;
    std::vector<Rect> rects_;
    std::vector<Circle> circles_;
    std::vector<std::vector<RasterPoint>> lines_;
};

// Byte of a colour component in [0, 1] (rounded; NaN as 1).
std::uint8_t rasterByte(double component);

// The whole number nearest to `value` in [0, 255], halves away from zero, as std::lround gives it,
// without a call into the maths library for every pixel: the part above the whole number below is
// exact in a double.
inline std::uint8_t roundedByte(double value) {
    const auto whole = static_cast<unsigned>(value);
    return static_cast<std::uint8_t>(value - whole >= 0.5 ? whole + 1 : whole);
}
