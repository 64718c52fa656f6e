// Images of cells drawn into the quick-look picture.
#include "command/products/quicklook/quicklook_cells.h"

void drawCellImage(RasterCanvas& cr, const CellImage& image, int left, int top, int scaleX, int scaleY) {
    const std::uint8_t* p = image.rgb.data();
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column, p += 3)
            cr.setBlock(left + column * scaleX, top + row * scaleY, scaleX, scaleY, p);
}
