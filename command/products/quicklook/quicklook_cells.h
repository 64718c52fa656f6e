// Images of cells in the quick-look picture (a slice's voxels, the carpet's z-scores): one pixel
// per cell, drawn scaled up by whole pixels so that every cell stays a solid block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "command/products/quicklook/quicklook_colour.h"
#include "command/products/quicklook/raster_canvas.h"

struct CellImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows from the top, three bytes per cell
};

// A width x height image whose pixel in `column` and `row` (rows from the top) has the colour
// colourAt(column, row).
template <class ColourAt>
CellImage cellImage(int width, int height, ColourAt colourAt) {
    CellImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    std::uint8_t* p = image.rgb.data();
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column, p += 3) {
            const QuicklookRgb c = colourAt(column, row);
            p[0] = static_cast<std::uint8_t>(colourByte(c.r));
            p[1] = static_cast<std::uint8_t>(colourByte(c.g));
            p[2] = static_cast<std::uint8_t>(colourByte(c.b));
        }
    }
    return image;
}

// Draws the image with its top left corner at (left, top), each of its pixels a block of scaleX x scaleY.
void drawCellImage(RasterCanvas& cr, const CellImage& image, int left, int top, int scaleX, int scaleY);
