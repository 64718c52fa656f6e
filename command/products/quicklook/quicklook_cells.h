// Images of cells in the quick-look picture (a slice's voxels, the carpet's z-scores): one pixel
// per cell, drawn scaled up by whole pixels so that every cell stays a solid block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "command/products/quicklook/picture_bands.h"
#include "command/products/quicklook/quicklook_colour.h"
#include "command/products/quicklook/raster_canvas.h"

struct CellImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows from the top, three bytes per cell
};

// Rows of cells coloured or drawn together on the workers, and the fewest cells worth sharing.
constexpr int kCellBandRows = 8;
constexpr long long kSharedCells = 4096;

// An image of width x height cells, not yet coloured.
inline CellImage blankCellImage(int width, int height) {
    return CellImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
}

// Rows [begin, end) of the image coloured: the pixel in `column` and `row` (rows from the top) gets
// colourAt(column, row).
template <class ColourAt>
void colourCellRows(CellImage& image, int begin, int end, const ColourAt& colourAt) {
    std::uint8_t* p = image.rgb.data() + static_cast<std::size_t>(begin) * image.width * 3;
    for (int row = begin; row < end; ++row) {
        for (int column = 0; column < image.width; ++column, p += 3) {
            const QuicklookRgb c = colourAt(column, row);
            p[0] = static_cast<std::uint8_t>(colourByte(c.r));
            p[1] = static_cast<std::uint8_t>(colourByte(c.g));
            p[2] = static_cast<std::uint8_t>(colourByte(c.b));
        }
    }
}

// A width x height image coloured by colourAt(column, row), its bands of rows on `workers` (null:
// the caller alone); colourAt must then be safe to call from several threads at once.
template <class ColourAt>
CellImage cellImage(int width, int height, ColourAt colourAt, WorkerSet* workers = nullptr) {
    CellImage image = blankCellImage(width, height);
    auto band = [&](int b) {
        const RowBand rows = rowBand(height, kCellBandRows, b);
        colourCellRows(image, rows.begin, rows.end, colourAt);
    };
    // A small image is coloured faster than the workers are woken.
    const bool share = static_cast<long long>(width) * height >= kSharedCells;
    sharePieces(share ? workers : nullptr, bandCount(height, kCellBandRows), band);
    return image;
}

// Draws the image with its top left corner at (left, top), each of its pixels a block of scaleX x
// scaleY, its bands of rows on the canvas's workers.
void drawCellImage(RasterCanvas& cr, const CellImage& image, int left, int top, int scaleX, int scaleY);
