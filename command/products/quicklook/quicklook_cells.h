// Images of cells in the quick-look picture (a slice's voxels, the carpet's z-scores): one pixel
// per cell, drawn scaled up by whole pixels with the nearest filter so that every cell stays a solid block.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "command/products/quicklook/quicklook_colour.h"

// A width x height image whose pixel in `column` and `row` (rows from the top) has the colour
// colourAt(column, row); the image's status says whether it could be made.
template <class ColourAt>
cairo_surface_t* cellImage(int width, int height, ColourAt colourAt) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return image;
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < height; ++row) {
        unsigned char* line = data + static_cast<std::size_t>(row) * stride;
        for (int column = 0; column < width; ++column) {
            const std::uint32_t value = rgb24Pixel(colourAt(column, row));
            std::memcpy(line + 4 * static_cast<std::size_t>(column), &value, sizeof value);
        }
    }
    cairo_surface_mark_dirty(image);
    return image;
}

// Draws the image with its top left corner at (left, top), each of its pixels a block of
// scaleX x scaleY, and destroys it.
void drawCellImage(cairo_t* cr, cairo_surface_t* image, int left, int top, int scaleX, int scaleY);
