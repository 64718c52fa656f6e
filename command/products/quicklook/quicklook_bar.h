// A colour bar of the quick-look picture: a vertical gradient in a frame, labelled at its stops.
#pragma once

#include "command/products/quicklook/raster_canvas.h"

#include <string>
#include <vector>

#include "command/products/quicklook/quicklook_colour.h"

constexpr int kColourBarWidth = 18;

struct BarStop {
    double at;  // 0 at the bottom, 1 at the top
    QuicklookRgb colour;
    std::string label;  // written beside the bar at that height; empty: none
};

void drawColourBar(RasterCanvas& cr, int x, int top, int height, const std::vector<BarStop>& stops);
