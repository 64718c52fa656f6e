// Drawing of the quick-look picture: title, one mosaic row per map over the temporal mean, count plot.
#include "command/products/quicklook/quicklook.h"

#include <cmath>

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

// Draws the quick-look picture on one canvas and returns it as PNG bytes or writes it to a file.
// quicklookPngBytes checks the input, lays it out, finds the grey window and then hands the same
// canvas, layout and input from one drawing step to the next, ending with the encoder. Panel 0 is
// the temporal mean and panel n shows maps[n - 1]; both kinds go through drawMosaic, which colours
// its tiles on the workers but draws them in the calling thread. Colour, font and line width stay
// set on the canvas between calls, so a step sets what it needs before it draws.
constexpr int kBarPairGap = 78;          // from the first bar of a pair to the second
const char kTimes[] = " \xC3\x97 ";      // " x " as a multiplication sign
const double kRingPi = std::acos(-1.0);
const char kArrow[] = " \xE2\x86\x92 ";  // " -> "
const char kAtLeast[] = " \xE2\x89\xA5 ";

// One slice as an image of nx x ny pixels, y upwards, each voxel grey or in its map colour.
void colourSlice(CellImage& image, const QuicklookInput& in, const QuicklookMap* map, int z, GreyWindow window) {
    // The null test comes first because the temporal-mean panel passes no map.
    const bool bothSigns = map != nullptr && mapShowsBothSigns(*map);
    // The cast makes the whole product a std::size_t, so a large grid does not overflow int. Slice
    // 2 of a 64 x 64 grid starts at 2 * 64 * 64 = 8192.
    const std::size_t sliceStart = static_cast<std::size_t>(z) * in.nx * in.ny;
    colourCellRows(image, 0, in.ny, [&](int x, int row) {
        // Image row 0 is the top but voxel y grows upwards, so rows are read in reverse: with nx =
        // 4 and ny = 3, x = 1 in row 0 reads offset 2 * 4 + 1 = 9, and in row 2 offset 1.
        const std::size_t voxel = sliceStart + static_cast<std::size_t>(in.ny - 1 - row) * in.nx + x;
        QuicklookRgb colour;
        // A voxel the map leaves uncoloured falls back to the mean image's grey at the same index,
        // so the map's values and meanImage must share one grid.
        if (map == nullptr ||
            !mapColour(map->values[voxel], map->lowerThreshold, map->upperThreshold, bothSigns, colour)) {
            const double g = greyLevel(in.meanImage[voxel], window);
            colour = {g, g, g};
        }
        return colour;
    });
}

// A ring around each coloured voxel that no other coloured voxel touches: one voxel in a slice
// may be a pixel or two on screen, and yellow on near-white tissue would be lost.
void ringLoneVoxels(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in,
                    const QuicklookMap& map, int z, int left, int top) {
    const bool bothSigns = mapShowsBothSigns(map);
    const std::size_t sliceStart = static_cast<std::size_t>(z) * in.nx * in.ny;
    auto coloured = [&](int x, int y) {
        // Neighbours off the grid count as uncoloured. Without this test a voxel at the edge would
        // read a value from the adjoining row or slice, or from outside the array.
        if (x < 0 || y < 0 || x >= in.nx || y >= in.ny) return false;
        QuicklookRgb ignored;
        return mapColour(map.values[sliceStart + static_cast<std::size_t>(y) * in.nx + x], map.lowerThreshold,
                         map.upperThreshold, bothSigns, ignored);
    };
    // At a scale of 4 the radius is 7 pixels. Half the diagonal of a voxel's square is about 0.71
    // * scale, so the ring stays outside the square it marks.
    const double radius = 0.75 * layout.scale + 4.0;
    cr.setColour(0, 0, 0);
    cr.setLineWidth(1.5);
    for (int y = 0; y < in.ny; ++y) {
        for (int x = 0; x < in.nx; ++x) {
            if (!coloured(x, y)) continue;
            bool alone = true;
            // Diagonal neighbours count too, and both loops stop at the first coloured one. Two
            // voxels touching at a corner therefore get no ring; neighbours in other slices are
            // not looked at.
            for (int dy = -1; dy <= 1 && alone; ++dy)
                for (int dx = -1; dx <= 1 && alone; ++dx)
                    if ((dx != 0 || dy != 0) && coloured(x + dx, y + dy)) alone = false;
            if (!alone) continue;
            const double cx = left + (x + 0.5) * layout.scale;
            // The same flip as in colourSlice, or the rings would land on mirrored rows. With ny =
            // 10 and a scale of 2, y = 0 gives top + 19, the middle of the lowest row.
            const double cy = top + (in.ny - 1 - y + 0.5) * layout.scale;  // y upwards
            constexpr int kSegments = 32;
            cr.moveTo(cx + radius, cy);
            // The last step, k = kSegments, is a full turn and brings the line back to its
            // starting point, which closes the ring.
            for (int k = 1; k <= kSegments; ++k) {
                const double angle = 2.0 * kRingPi * k / kSegments;
                cr.lineTo(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
            }
            cr.stroke();
        }
    }
}

// The patient's sides at the tile's upper corners, white on a dark shadow.
void drawSides(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, int left, int top) {
    // sideLabels sets both sides or neither, so the left one is tested for both.
    if (in.leftSide.empty()) return;
    setFont(cr, 11, true);
    // The black pass, one pixel right and down, has to come before the white one; in the other
    // order the shadow would cover the letters.
    for (const double shade : {0.0, 1.0}) {
        const double offset = shade == 0.0 ? 1.0 : 0.0;
        cr.setColour(shade, shade, shade);
        drawText(cr, left + 3 + offset, top + 12 + offset, in.leftSide, TextAlign::Left);
        drawText(cr, left + layout.tileW - 3 + offset, top + 12 + offset, in.rightSide, TextAlign::Right);
    }
}

// Draws the row of tiles for one panel. The map is found from the panel number, so `panel` must
// lie between 0 and the number of maps.
void drawMosaic(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, int panel,
                GreyWindow window) {
    const QuicklookMap* map = panel == 0 ? nullptr : &in.maps[panel - 1];
    int shown = static_cast<int>(layout.slices.size());
    // The tiles are coloured together on the workers, then drawn in turn with what goes over them.
    std::vector<CellImage> images;
    // The images are all in place before the work is shared out: each task then fills only its own
    // element, and the vector does not move while tasks hold references into it.
    for (int i = 0; i < shown; ++i) images.push_back(blankCellImage(in.nx, in.ny));
    auto colourTile = [&](int i) { colourSlice(images[std::size_t(i)], in, map, layout.slices[i], window); };
    // The loop below reads the images, so the colouring must be complete when this call returns.
    sharePieces(cr.workers(), shown, colourTile);
    for (int i = 0; i < shown; ++i) {
        int z = layout.slices[i];
        drawCellImage(cr, images[std::size_t(i)], tileLeft(layout, i), tileTop(layout, panel), layout.scale,
                      layout.scale);
        // Rings and side letters go on after the tile's image, which would otherwise paint over
        // them.
        if (map != nullptr) ringLoneVoxels(cr, layout, in, *map, z, tileLeft(layout, i), tileTop(layout, panel));
        if (i == 0) drawSides(cr, layout, in, tileLeft(layout, i), tileTop(layout, panel));
        setFont(cr, 12, false);
        cr.setColour(0.3, 0.3, 0.3);
        // Slices are counted from 0 in the code and from 1 in the picture, as in the title.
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
    // Name and note are both fitted to the content width, since a map's name can have any length.
    drawText(cr, layout.contentX, panelHeaderBaseline(layout, panel), fitText(cr, name, layout.contentW),
             TextAlign::Left);
    cr.setColour(0.35, 0.35, 0.35);
    setFont(cr, 12, false);
    drawText(cr, layout.contentX, panelNoteBaseline(layout, panel), fitText(cr, note, layout.contentW),
             TextAlign::Left);
}

void drawMeanPanel(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, GreyWindow window) {
    // The labels come from the window that colours the tiles, so the note, the bar and the greys
    // describe the same range.
    std::string low = labelNumber(window.low), high = labelNumber(window.high);
    drawPanelHeading(cr, layout, 0, "Temporal mean",
                     "grey from " + low + " (black) to " + high +
                         " (white): 2nd to 98th percentile of the voxels");
    drawMosaic(cr, layout, in, 0, window);
    // The middle stop is there to carry the bar's name: its grey is just halfway between the black
    // and white at the ends.
    drawColourBar(cr, layout.barX, panelTilesTop(layout, 0), layout.rowHeight,
                  {{0.0, {0, 0, 0}, low}, {0.5, {0.5, 0.5, 0.5}, "temporal mean"}, {1.0, {1, 1, 1}, high}});
}

void drawMapPanel(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in, int panel,
                  GreyWindow window) {
    // Panel 0 is the temporal mean, so the caller passes 1 for the first map.
    const QuicklookMap& map = in.maps[panel - 1];
    std::string lower = labelNumber(map.lowerThreshold), upper = labelNumber(map.upperThreshold);
    int top = panelTilesTop(layout, panel);
    // A map with both signs gets a note for both ranges and two bars; otherwise one bar with
    // unsigned labels is enough.
    if (mapShowsBothSigns(map)) {
        std::string minus = "\xE2\x88\x92";
        drawPanelHeading(cr, layout, panel, map.name,
                         std::string("coloured where |value|") + kAtLeast + lower + ": +" + lower + kArrow + "+" +
                             upper + " red" + kArrow + "yellow, " + minus + lower + kArrow + minus + upper +
                             " blue" + kArrow + "cyan; beyond " + upper + " the top colour; the rest the temporal mean in grey");
        drawMosaic(cr, layout, in, panel, window);
        drawBar(cr, layout.barX, top, layout.rowHeight, positiveScale(0), positiveScale(1), "+" + lower,
                "+" + upper);
        // In both bars the magnitude grows upwards, so the bottom here is minus the lower
        // threshold. The bars start 78 pixels apart and are 18 wide, which leaves 60 for the first
        // one's labels and the space around them.
        drawBar(cr, layout.barX + kBarPairGap, top, layout.rowHeight, negativeScale(0), negativeScale(1),
                minus + lower, minus + upper);
    } else {
        drawPanelHeading(cr, layout, panel, map.name,
                         std::string("coloured where value") + kAtLeast + lower + ": " + lower + kArrow + upper +
                             " red" + kArrow + "yellow; beyond " + upper + " the top colour; the rest the temporal mean in grey");
        drawMosaic(cr, layout, in, panel, window);
        drawBar(cr, layout.barX, top, layout.rowHeight, positiveScale(0), positiveScale(1), lower, upper);
    }
}

void drawTitle(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in) {
    cr.setColour(0, 0, 0);
    setFont(cr, 20, true);
    drawText(cr, layout.contentX, layout.titleY + 22, fitText(cr, in.title, layout.contentW), TextAlign::Left);
    // A negative count means the caller gave none, and the layout's count is used.
    int volumes = in.volumes >= 0 ? in.volumes : layout.volumeCount;
    std::string facts = std::to_string(in.nx) + kTimes + std::to_string(in.ny) + kTimes + std::to_string(in.nz) +
                        " voxels, " + std::to_string(volumes) + (volumes == 1 ? " volume; " : " volumes; ") +
                        std::to_string(layout.slices.size()) + " of " + std::to_string(in.nz) +
                        " axial slices shown (numbered from 1), y (anterior) up";
    // Outlier slices 4, 9 and 2 become "; the most outliers in slices 5, 10 and 3". The first
    // entry is tested before the last, so a single slice gets the singular wording and no " and ";
    // an empty list adds nothing.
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

// Reads only the matrix's first column, the world direction of a step along x, and compares the
// sizes of its parts. A column of (-2, 0.3, 0) runs mostly towards negative world x and gives "R"
// at the left and "L" at the right.
void sideLabels(const float m[4][4], std::string& left, std::string& right) {
    // Cleared first, so the early return leaves both empty instead of keeping an earlier result.
    left.clear(), right.clear();
    const float towardsX = m[0][0], towardsY = m[1][0], towardsZ = m[2][0];  // where x runs in the world
    const float along = towardsX < 0 ? -towardsX : towardsX;
    // The comparisons are written negated so that a NaN also ends here, as do a zero column and a
    // tie between two axes.
    if (!(along > 0.0f) || !(along > (towardsY < 0 ? -towardsY : towardsY)) ||
        !(along > (towardsZ < 0 ? -towardsZ : towardsZ)))
        return;
    // RAS: world x grows towards the patient's right.
    left = towardsX > 0 ? "L" : "R";
    right = towardsX > 0 ? "R" : "L";
}

// Leaves `png` empty on failure, with the reason in `error`.
bool quicklookPngBytes(const QuicklookInput& in, std::string& png, std::string& error) {
    png.clear();
    if (!checkQuicklookInput(in, error)) {
        error = "cannot draw the quick look: " + error;
        return false;
    }
    // The layout is worked out only from input that passed the check.
    QuicklookLayout layout = layoutQuicklook(in);
    RasterCanvas canvas(layout.width, layout.height);
    if (!canvas.ok()) {
        error = "cannot draw the quick look: there is not enough memory for it";
        return false;
    }
    RasterCanvas& cr = canvas;
    cr.setWorkers(in.workers);
    // One window serves all panels, so the same grey means the same mean value in each of them.
    GreyWindow window = greyWindow(in.meanImage, in.workers);
    drawTitle(cr, layout, in);
    drawMeanPanel(cr, layout, in, window);
    for (std::size_t i = 0; i < in.maps.size(); ++i) drawMapPanel(cr, layout, in, static_cast<int>(i) + 1, window);
    drawCountPlot(cr, layout, in);
    drawCarpet(cr, layout, in);
    drawSliceMap(cr, layout, in);
    // The encoder reports failure by an empty string, which a finished PNG cannot be, as it has at
    // least its signature.
    png = encodeRgbPng(canvas.width(), canvas.height(), canvas.pixels(), in.workers);
    if (png.empty()) {
        error = "cannot draw the quick look: the picture could not be compressed";
        return false;
    }
    return true;
}

bool writeQuicklookPng(const std::string& path, const QuicklookInput& in, std::string& error) {
    std::string png;
    // The && keeps a failed drawing from reaching the file: writeWholeFile runs only once the
    // bytes are complete.
    return quicklookPngBytes(in, png, error) && writeWholeFile(path, png, error);
}
