// Images of cells drawn into the quick-look picture.
#include "command/products/quicklook/quicklook_cells.h"

void drawCellImage(RasterCanvas& cr, const CellImage& image, int left, int top, int scaleX, int scaleY) {
    // Rows of cells cover rows of pixels of their own: the bands may be drawn in any order.
    auto band = [&](int b) {
        const RowBand rows = rowBand(image.height, kCellBandRows, b);
        const std::uint8_t* p = image.rgb.data() + static_cast<std::size_t>(rows.begin) * image.width * 3;
        for (int row = rows.begin; row < rows.end; ++row)
            for (int column = 0; column < image.width; ++column, p += 3)
                cr.setBlock(left + column * scaleX, top + row * scaleY, scaleX, scaleY, p);
    };
    // A small image is drawn faster than the workers are woken.
    const bool share = static_cast<long long>(image.width) * image.height * scaleX * scaleY >= kSharedPixels;
    sharePieces(share ? cr.workers() : nullptr, bandCount(image.height, kCellBandRows), band);
}
