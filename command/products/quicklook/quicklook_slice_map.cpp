// The slice map: its cells as one image on the carpet's columns, slice numbers at the left, its scale at the right.
#include "command/products/quicklook/quicklook_slice_map.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "command/products/quicklook/quicklook_bar.h"
#include "command/products/quicklook/quicklook_cells.h"
#include "command/products/quicklook/quicklook_text.h"

namespace {

constexpr int kLabelGap = 6;
constexpr int kMinLabelSpacing = 14;  // pixels between slice numbers

}  // namespace

// The fraction is taken as a share of `top`, clamped to 0..1. Red only falls from 1 to 0.6 while
// green and blue fall to 0, so with top 0.2 a fraction of 0.1 gives t = 0.5 and the colour 0.8,
// 0.5, 0.5.
QuicklookRgb sliceFractionColour(float fraction, double top) {
    // NaN has to leave before the clamp: std::max(0.0, NaN) yields 0.0, which would paint the cell
    // white like a slice without outliers.
    if (std::isnan(fraction)) return {0.85, 0.85, 0.85};
    const double t = std::min(1.0, std::max(0.0, static_cast<double>(fraction) / top));
    return {1.0 - 0.4 * t, 1.0 - t, 1.0 - t};
}

void drawSliceMap(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in) {
    const QuicklookSliceMap& map = in.sliceMap;
    // An empty map draws nothing at all, not even its title.
    if (map.volumes <= 0 || map.slices <= 0) return;
    int flagged = 0;
    for (std::uint8_t f : map.flagged) flagged += f != 0 ? 1 : 0;
    cr.setColour(0, 0, 0);
    setFont(cr, 15, true);
    drawText(cr, layout.contentX, layout.sliceMapTop + 17, "Outliers by slice and volume", TextAlign::Left);
    cr.setColour(0.35, 0.35, 0.35);
    setFont(cr, 12, false);
    const std::string note = "outlier fraction of each slice (down, from slice 1) in each volume (across, as in the "
                             "carpet); black: the " + std::to_string(flagged) + " flagged slice-volume" +
                             (flagged == 1 ? "" : "s");
    drawText(cr, layout.contentX, layout.sliceMapTop + 36, fitText(cr, note, layout.contentW), TextAlign::Left);
    // Cells lie slice by slice, so with 100 volumes the cell of z = 2, t = 5 is 205. The flag is
    // tested before the fraction, so a flagged cell is black even where its fraction is NaN.
    const CellImage image = cellImage(map.volumes, map.slices, [&](int t, int z) {
        const std::size_t cell = static_cast<std::size_t>(z) * map.volumes + t;
        return map.flagged[cell] != 0 ? QuicklookRgb{0, 0, 0} : sliceFractionColour(map.fractions[cell], map.fractionTop);
    });
    const QuicklookRect& f = layout.sliceMapFrame;
    drawCellImage(cr, image, f.x, f.y, layout.sliceMapColumn, layout.sliceMapRow);
    cr.setColour(0.2, 0.2, 0.2);
    setFont(cr, 11, false);
    // Rows per label, rounded up so that labels stay at least kMinLabelSpacing apart: rows of 4
    // pixels give 17 / 4 = 4, a label every 16 pixels. The row height divides here and must not be
    // 0.
    const int every = std::max(1, (kMinLabelSpacing + layout.sliceMapRow - 1) / layout.sliceMapRow);
    for (int z = 0; z < map.slices; z += every)
        drawText(cr, f.x - kLabelGap, f.y + z * layout.sliceMapRow + layout.sliceMapRow / 2.0 + 4,
                 "slice " + std::to_string(z + 1), TextAlign::Right);
    // Both ends take their colours from the function that colours the cells, so bar and map cannot
    // drift apart.
    drawColourBar(cr, f.x + f.w + 16, f.y, std::max(f.h, 40),
                  {{0.0, sliceFractionColour(0.0f, map.fractionTop), "0"},
                   {1.0, sliceFractionColour(static_cast<float>(map.fractionTop), map.fractionTop),
                    labelNumber(map.fractionTop)}});
}
