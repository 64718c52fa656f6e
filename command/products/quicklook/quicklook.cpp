// Drawing of the quick-look picture: title, one mosaic row per map over the temporal mean, count plot.
#include "command/products/quicklook/quicklook.h"

#include "command/products/quicklook/quicklook_bar.h"
#include "command/products/quicklook/quicklook_carpet.h"
#include "command/products/quicklook/quicklook_cells.h"
#include "command/products/quicklook/quicklook_colour.h"
#include "command/products/quicklook/quicklook_layout.h"
#include "command/products/quicklook/quicklook_plot.h"
#include "command/products/quicklook/quicklook_slice_map.h"
#include "command/products/quicklook/quicklook_text.h"
#include "command/products/quicklook/png_writer.h"
#include "command/products/quicklook/raster_canvas.h"
#include "common/whole_file.h"

namespace {

constexpr int kBarPairGap = 78;          // from the first bar of a pair to the second
const char kTimes[] = " \xC3\x97 ";      // " x " as a multiplication sign
const char kArrow[] = " \xE2\x86\x92 ";  // " -> "
const char kAtLeast[] = " \xE2\x89\xA5 ";

// One slice as an image of nx x ny pixels, y upwards, each voxel grey or in its map colour.
CellImage sliceImage(const QuicklookInput& in, const QuicklookMap* map, int z, GreyWindow window) {
    const bool bothSigns = map != nullptr && mapShowsBothSigns(*map);
    const std::size_t sliceStart = static_cast<std::size_t>(z) * in.nx * in.ny;
    return cellImage(in.nx, in.ny, [&](int x, int row) {
        const std::size_t voxel = sliceStart + static_cast<std::size_t>(in.ny - 1 - row) * in.nx + x;
        QuicklookRgb colour;
        if (map == nullptr ||
            !mapColour(map->values[voxel], map->lowerThreshold, map->upperThreshold, bothSigns, colour)) {
            const double g = greyLevel(in.meanImage[voxel], window);
            colour = {g, g, g};
        }
        return colour;
    });
}

void drawMosaic(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, int panel,
                GreyWindow window) {
    const QuicklookMap* map = panel == 0 ? nullptr : &in.maps[panel - 1];
    int shown = static_cast<int>(layout.slices.size());
    setFont(cr, 12, false);
    for (int i = 0; i < shown; ++i) {
        int z = layout.slices[i];
        drawCellImage(cr, sliceImage(in, map, z, window), tileLeft(layout, i), tileTop(layout, panel), layout.scale,
                      layout.scale);
        cr.setColour(0.3, 0.3, 0.3);
        drawText(cr, tileLeft(layout, i) + layout.tileW / 2.0, sliceLabelBaseline(layout, panel),
                 "slice " + std::to_string(z + 1), TextAlign::Centre);
    }
}

// A vertical bar from `low` colour up to `high` colour, its end values written beside it.
void drawBar(RasterCanvas& cr, int x, int top, int height, QuicklookRgb low, QuicklookRgb high,
             const std::string& lowLabel, const std::string& highLabel) {
    drawColourBar(cr, x, top, height, {{0.0, low, lowLabel}, {1.0, high, highLabel}});
}

void drawPanelHeading(RasterCanvas& cr, const QuicklookLayout& layout, int panel, const std::string& name,
                      const std::string& note) {
    cr.setColour(0, 0, 0);
    setFont(cr, 15, true);
    drawText(cr, layout.contentX, panelHeaderBaseline(layout, panel), fitText(cr, name, layout.contentW),
             TextAlign::Left);
    cr.setColour(0.35, 0.35, 0.35);
    setFont(cr, 12, false);
    drawText(cr, layout.contentX, panelNoteBaseline(layout, panel), fitText(cr, note, layout.contentW),
             TextAlign::Left);
}

void drawMeanPanel(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, GreyWindow window) {
    std::string low = labelNumber(window.low), high = labelNumber(window.high);
    drawPanelHeading(cr, layout, 0, "Temporal mean",
                     "grey from " + low + " (black) to " + high +
                         " (white): 2nd to 98th percentile of the voxels");
    drawMosaic(cr, layout, in, 0, window);
    drawBar(cr, layout.barX, panelTilesTop(layout, 0), layout.rowHeight, {0, 0, 0}, {1, 1, 1}, low, high);
}

void drawMapPanel(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, int panel,
                  GreyWindow window) {
    const QuicklookMap& map = in.maps[panel - 1];
    std::string lower = labelNumber(map.lowerThreshold), upper = labelNumber(map.upperThreshold);
    int top = panelTilesTop(layout, panel);
    if (mapShowsBothSigns(map)) {
        std::string minus = "\xE2\x88\x92";
        drawPanelHeading(cr, layout, panel, map.name,
                         std::string("coloured where |value|") + kAtLeast + lower + ": +" + lower + kArrow + "+" +
                             upper + " red" + kArrow + "yellow, " + minus + lower + kArrow + minus + upper +
                             " blue" + kArrow + "cyan; beyond " + upper + " the top colour; the rest grey");
        drawMosaic(cr, layout, in, panel, window);
        drawBar(cr, layout.barX, top, layout.rowHeight, positiveScale(0), positiveScale(1), "+" + lower,
                "+" + upper);
        drawBar(cr, layout.barX + kBarPairGap, top, layout.rowHeight, negativeScale(0), negativeScale(1),
                minus + lower, minus + upper);
    } else {
        drawPanelHeading(cr, layout, panel, map.name,
                         std::string("coloured where value") + kAtLeast + lower + ": " + lower + kArrow + upper +
                             " red" + kArrow + "yellow; beyond " + upper + " the top colour; the rest grey");
        drawMosaic(cr, layout, in, panel, window);
        drawBar(cr, layout.barX, top, layout.rowHeight, positiveScale(0), positiveScale(1), lower, upper);
    }
}

void drawTitle(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in) {
    cr.setColour(0, 0, 0);
    setFont(cr, 20, true);
    drawText(cr, layout.contentX, layout.titleY + 22, fitText(cr, in.title, layout.contentW), TextAlign::Left);
    int volumes = in.volumes >= 0 ? in.volumes : layout.volumeCount;
    std::string facts = std::to_string(in.nx) + kTimes + std::to_string(in.ny) + kTimes + std::to_string(in.nz) +
                        " voxels, " + std::to_string(volumes) + (volumes == 1 ? " volume; " : " volumes; ") +
                        std::to_string(layout.slices.size()) + " of " + std::to_string(in.nz) +
                        " axial slices shown (numbered from 1), y (anterior) up";
    for (std::size_t i = 0; i < in.outlierSlices.size(); ++i) {
        const bool last = i + 1 == in.outlierSlices.size();
        facts += (i == 0 ? (in.outlierSlices.size() == 1 ? "; the most outliers in slice " : "; the most outliers in slices ")
                         : last ? " and " : ", ") +
                 std::to_string(in.outlierSlices[i] + 1);
    }
    cr.setColour(0.3, 0.3, 0.3);
    setFont(cr, 13, false);
    drawText(cr, layout.contentX, layout.titleY + 44, fitText(cr, facts, layout.contentW), TextAlign::Left);
}

}  // namespace

bool quicklookPngBytes(const QuicklookInput& in, std::string& png, std::string& error) {
    png.clear();
    if (!checkQuicklookInput(in, error)) {
        error = "cannot draw the quick look: " + error;
        return false;
    }
    QuicklookLayout layout = layoutQuicklook(in);
    RasterCanvas canvas(layout.width, layout.height);
    if (!canvas.ok()) {
        error = "cannot draw the quick look: there is not enough memory for it";
        return false;
    }
    RasterCanvas& cr = canvas;
    GreyWindow window = greyWindow(in.meanImage);
    drawTitle(cr, layout, in);
    drawMeanPanel(cr, layout, in, window);
    for (std::size_t i = 0; i < in.maps.size(); ++i) drawMapPanel(cr, layout, in, static_cast<int>(i) + 1, window);
    drawCountPlot(cr, layout, in);
    drawCarpet(cr, layout, in);
    drawSliceMap(cr, layout, in);
    png = encodeRgbPng(canvas.width(), canvas.height(), canvas.pixels());
    if (png.empty()) {
        error = "cannot draw the quick look: the picture could not be compressed";
        return false;
    }
    return true;
}

bool writeQuicklookPng(const std::string& path, const QuicklookInput& in, std::string& error) {
    std::string png;
    return quicklookPngBytes(in, png, error) && writeWholeFile(path, png, error);
}
