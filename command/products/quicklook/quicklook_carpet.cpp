// Carpet plot: the cells as one image scaled by whole pixels, slice groups at the left, the scale at the right.
#include "command/products/quicklook/quicklook_carpet.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command/products/quicklook/quicklook_bar.h"
#include "command/products/quicklook/quicklook_cells.h"
#include "command/products/quicklook/quicklook_colour.h"
#include "command/products/quicklook/quicklook_plot.h"
#include "command/products/quicklook/quicklook_text.h"

namespace {

// Draws the carpet plot into the frame that the layout gives it: heading and note first, then
// either a message in an empty frame or the cells with their slice marks, colour scale and volume
// axis. drawCarpet chooses between the two and returns early when there are no cells, so the
// helpers can count on at least one row and one volume. The helpers take their positions from the
// same frame, column width and row height, which keeps marks and ticks in line with the cells.
constexpr int kGroupBand = 10;     // width of the slice marks left of the cells
constexpr int kGroupLabelGap = 4;
constexpr int kMinLabelledGroup = 14;  // a slice's rows this tall or taller get its number
constexpr int kMaxBarHeight = 200;

void drawCells(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookCarpet& carpet) {
    // Scores lie row after row, so with 200 volumes the cell at row 3, volume 5 is 3 * 200 + 5 =
    // 605. The image has one pixel per cell, and drawCellImage enlarges it to the layout's column
    // and row sizes.
    const CellImage image = cellImage(carpet.volumes, carpet.rows, [&](int t, int r) {
        return carpetColour(carpet.scores[static_cast<std::size_t>(r) * carpet.volumes + t]);
    }, cr.workers());
    drawCellImage(cr, image, layout.carpetFrame.x, layout.carpetFrame.y, layout.carpetColumn, layout.carpetRow);
}

// Alternating marks beside each slice's rows, with the slice's number where there is room.
void drawSliceGroups(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookCarpet& carpet) {
    const QuicklookRect& f = layout.carpetFrame;
    // The band ends 2 pixels short of the cells, so its marks do not touch them.
    const int bandX = f.x - kGroupBand - 2;
    setFont(cr, 11, false);
    int group = 0;
    // Each pass takes one run of rows with equal slice numbers: 3, 3, 3, 5, 5 gives rows 0 to 2,
    // then 3 to 4. The run includes at least its first row, so the loop moves on. Rows of one
    // slice must be adjacent, or the slice would be marked more than once.
    for (int first = 0; first < carpet.rows; ++group) {
        int end = first;
        while (end < carpet.rows && carpet.rowSlices[end] == carpet.rowSlices[first]) ++end;
        const int top = f.y + first * layout.carpetRow, height = (end - first) * layout.carpetRow;
        // Shades alternate by group and not by slice number, so neighbouring groups differ even
        // when slices between them are absent.
        const double shade = group % 2 == 0 ? 0.35 : 0.7;
        cr.setColour(shade, shade, shade);
        cr.rectangle(bandX, top, kGroupBand, height);
        cr.fill();
        // Three rows of 2 pixels make 6, under the limit of 14, and get a mark without a number;
        // seven such rows are just tall enough.
        if (height >= kMinLabelledGroup) {
            cr.setColour(0.2, 0.2, 0.2);
            drawText(cr, bandX - kGroupLabelGap, top + height / 2.0 + 4,
                     "slice " + std::to_string(carpet.rowSlices[first] + 1), TextAlign::Right);
        }
        first = end;
    }
}

// Red (+limit) at the top through white (0) to blue (-limit) at the bottom.
void drawScaleBar(RasterCanvas& cr, const QuicklookLayout& layout) {
    // The bar is as tall as the carpet up to 200 pixels. Zero sits at 0.5 because the scale runs
    // evenly from -limit to +limit.
    drawColourBar(cr, layout.carpetBarX, layout.carpetFrame.y, std::min(layout.carpetFrame.h, kMaxBarHeight),
                  {{0.0, carpetColour(-kCarpetScoreLimit), labelNumber(-kCarpetScoreLimit)},
                   {0.5, carpetColour(0.0f), "0"},
                   {1.0, carpetColour(kCarpetScoreLimit), "+" + labelNumber(kCarpetScoreLimit)}});
}

void drawVolumeAxis(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookCarpet& carpet) {
    const QuicklookRect& f = layout.carpetFrame;
    // Asks for a step of about 56 pixels so that the numbers do not run together: 300 volumes over
    // 600 pixels give 300 * 56 / 600 = 28 volumes, which niceStep turns into the step used. The
    // max keeps a frame of no width from dividing by zero.
    const int step = static_cast<int>(niceStep(carpet.volumes * 56.0 / std::max(f.w, 1)));
    cr.setColour(0.2, 0.2, 0.2);
    cr.setLineWidth(1.0);
    setFont(cr, 12, false);
    for (int v : volumeTicks(carpet.volumes, step)) {
        // Ticks count volumes from 1, columns from 0. With columns 4 pixels wide, volume 1 lands
        // at f.x + 2.5; the half pixel centres the thin line on a pixel.
        const double x = f.x + (v - 1) * layout.carpetColumn + layout.carpetColumn / 2 + 0.5;
        cr.moveTo(x, f.y + f.h);
        cr.lineTo(x, f.y + f.h + 5);
        cr.stroke();
        drawText(cr, x, f.y + f.h + 19, labelNumber(v), TextAlign::Centre);
    }
    setFont(cr, 13, false);
    cr.setColour(0.1, 0.1, 0.1);
    drawText(cr, f.x + f.w / 2.0, f.y + f.h + 40, "volume", TextAlign::Centre);
}

}  // namespace

// The heading is drawn whether or not there are cells, so an empty carpet still says what would be
// there.
void drawCarpet(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in) {
    const QuicklookCarpet& carpet = in.carpet;
    const bool cells = carpet.rows > 0 && carpet.volumes > 0;
    cr.setColour(0, 0, 0);
    setFont(cr, 15, true);
    const std::string heading = in.carpetDetrendOrder > 0
                                    ? "Voxels over time (z-score of each volume after removing the voxel's trend of "
                                      "order " + std::to_string(in.carpetDetrendOrder) + ")"
                                    : std::string("Voxels over time (z-score of each volume)");
    drawText(cr, layout.contentX, layout.carpetTop + 17, fitText(cr, heading, layout.contentW), TextAlign::Left);
    std::string note;
    // Without cells the note line stays blank, and the reason is written inside the frame instead.
    if (cells) {
        note = std::to_string(carpet.rows) + " of the " + std::to_string(carpet.assessedVoxels) +
               " voxels with temporal mean above 100, one row each, grouped by slice" +
               (carpet.rows < carpet.assessedVoxels ? " (evenly spaced)" : "") +
               "; a slice-wide artifact is a vertical stripe";
    }
    cr.setColour(0.35, 0.35, 0.35);
    setFont(cr, 12, false);
    drawText(cr, layout.contentX, layout.carpetTop + 36, fitText(cr, note, layout.contentW), TextAlign::Left);
    const QuicklookRect& f = layout.carpetFrame;
    if (!cells) {
        cr.setColour(0.985, 0.985, 0.985);
        cr.rectangle(f.x, f.y, f.w, f.h);
        cr.fill();
        cr.setColour(0.4, 0.4, 0.4);
        setFont(cr, 15, false);
        // A reason given by the input takes precedence over the general wording.
        const std::string empty = carpet.note.empty() ? "no voxel has a temporal mean above 100" : carpet.note;
        drawText(cr, f.x + f.w / 2.0, f.y + f.h / 2.0 + 5, fitText(cr, empty, f.w - 20), TextAlign::Centre);
        // Returning here keeps the scale and the axis from being drawn beside an empty frame.
        return;
    }
    drawCells(cr, layout, carpet);
    drawSliceGroups(cr, layout, carpet);
    drawScaleBar(cr, layout);
    drawVolumeAxis(cr, layout, carpet);
}
