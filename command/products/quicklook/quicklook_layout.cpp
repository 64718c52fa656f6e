// Layout of the quick-look picture: everything is placed from the grid, the map count and the volume count.
#include "command/products/quicklook/quicklook_layout.h"

#include <algorithm>
#include <cstdint>

namespace {

// Places everything in the quick-look picture from top to bottom: title, one panel for the mean
// and one per map, count plot, carpet and, when it has cells, the slice map. checkQuicklookInput
// has to accept an input before layoutQuicklook sees it, since the layout divides by the grid's
// sides and narrows 64-bit sizes to int without checks of its own. pictureSize adds up the same
// heights that layoutQuicklook later steps through, so a change to one needs the same change in
// the other. The functions at the end repeat check and layout on each call to tell callers where a
// cell or voxel landed.
constexpr int kMargin = 20;
constexpr int kTitleHeight = 66;
constexpr int kPanelHeaderHeight = 46;   // name line and note line above the tiles
constexpr int kSliceLabelHeight = 22;
constexpr int kPanelGap = 14;
constexpr int kTileGap = 6;
constexpr int kBarGap = 24;
constexpr int kBarAreaWidth = 200;
constexpr int kMinRowHeight = 128;
constexpr int kPlotHeaderHeight = 34;
constexpr int kPlotHeight = 230;
constexpr int kPlotLeft = 76;            // room for the count labels and the axis name
constexpr int kPlotRight = 12;
constexpr int kPlotBottom = 50;          // room for the volume labels and the axis name
constexpr int kMinContentWidth = 820;
constexpr int kCarpetHeaderHeight = 46;  // name line and note line
constexpr int kCarpetTargetHeight = 400; // rows are enlarged to about this height together
constexpr int kCarpetEmptyHeight = 60;   // the note's box when there are no rows
constexpr int kCarpetBottom = 50;        // volume labels and the axis name
constexpr int kCarpetBarRoom = 84;       // the colour bar and its labels right of the cells
constexpr int kSliceMapHeaderHeight = 46;
constexpr int kSliceMapTargetHeight = 160;  // slices are enlarged to about this height together
constexpr int kMaxSliceMapRow = 8;
constexpr int kMaxSlices = 12;
constexpr int kTargetTile = 128;         // a slice is enlarged to about this many pixels
constexpr int kMaxSide = 32767;          // largest image surface side
// Three sides of at most 2^20 multiply to at most 2^60, so the voxel count fits in 64 bits.
constexpr std::int64_t kMaxGridSide = 1 << 20;

std::int64_t rowHeightFor(std::int64_t tileH) { return std::max<std::int64_t>(tileH, kMinRowHeight); }

std::int64_t panelHeight(std::int64_t rowHeight) {
    return kPanelHeaderHeight + rowHeight + kSliceLabelHeight + kPanelGap;
}

// Whole-number enlargement by the longer side: 64 x 50 gives 128 / 64 = 2, and a side over 128
// gives 0, raised to 1 so that large slices are drawn at their own size. At least one side must be
// positive.
int scaleFor(int nx, int ny) { return std::max(1, kTargetTile / std::max(nx, ny)); }

// Rows without volumes count as no rows, so wherever this is above 0 the volume count can be
// divided by.
std::int64_t carpetRows(const QuicklookInput& in) { return in.carpet.volumes > 0 ? in.carpet.rows : 0; }

// Every volume gets a column of at least one pixel, however many there are: an artifact in one
// volume must not fall between columns.
std::int64_t carpetContentWidth(const QuicklookInput& in) {
    return carpetRows(in) > 0 ? kPlotLeft + in.carpet.volumes + kCarpetBarRoom + kPlotRight : 0;
}

// Whole pixels per row: 150 rows get 400 / 150 = 2 pixels each, 300 together. Beyond 400 rows each
// keeps one pixel and the carpet grows taller than the target.
std::int64_t carpetRowHeight(const QuicklookInput& in) {
    std::int64_t rows = carpetRows(in);
    return rows > 0 ? std::max<std::int64_t>(1, kCarpetTargetHeight / rows) : 0;
}

std::int64_t carpetHeight(const QuicklookInput& in) {
    std::int64_t rows = carpetRows(in);
    return rows > 0 ? rows * carpetRowHeight(in) : kCarpetEmptyHeight;
}

bool hasSliceMap(const QuicklookInput& in) { return in.sliceMap.volumes > 0 && in.sliceMap.slices > 0; }

// 30 slices get 160 / 30 = 5 pixels each; 10 slices would get 16 and are held to 8; more than 160
// get one pixel each, and the map outgrows its target height. The division runs only when there
// are slices.
std::int64_t sliceMapRowHeight(const QuicklookInput& in) {
    return hasSliceMap(in) ? std::max<std::int64_t>(1, std::min<std::int64_t>(kMaxSliceMapRow,
                                                                              kSliceMapTargetHeight / in.sliceMap.slices))
                           : 0;
}

std::int64_t sliceMapHeight(const QuicklookInput& in) {
    return hasSliceMap(in) ? kSliceMapHeaderHeight + in.sliceMap.slices * sliceMapRowHeight(in) + kCarpetBottom : 0;
}

std::int64_t sliceMapContentWidth(const QuicklookInput& in) {
    return hasSliceMap(in) ? kPlotLeft + in.sliceMap.volumes + kCarpetBarRoom + kPlotRight : 0;
}

// Width and height the picture would have, in 64 bits so that no grid overflows them.
void pictureSize(const QuicklookInput& in, std::int64_t& width, std::int64_t& height) {
    std::int64_t scale = scaleFor(in.nx, in.ny);
    std::int64_t shown = std::min(in.nz, kMaxSlices);
    std::int64_t mosaicW = shown * in.nx * scale + (shown - 1) * kTileGap;
    // The widest part decides. The carpet and the slice map ask for one pixel per volume here;
    // layoutQuicklook widens their columns later if the content leaves room.
    std::int64_t contentW = std::max<std::int64_t>({kMinContentWidth, mosaicW + kBarGap + kBarAreaWidth,
                                                    carpetContentWidth(in), sliceMapContentWidth(in)});
    // One more panel than there are maps, for the temporal mean.
    std::int64_t panels = static_cast<std::int64_t>(in.maps.size()) + 1;
    width = 2 * kMargin + contentW;
    height = kMargin + kTitleHeight + panels * panelHeight(rowHeightFor(in.ny * scale)) +
             kPlotHeaderHeight + kPlotHeight + kPlotBottom + kCarpetHeaderHeight + carpetHeight(in) +
             kCarpetBottom + sliceMapHeight(in) + kMargin;
}

}  // namespace

std::vector<int> quicklookSlices(int nz) {
    std::vector<int> slices;
    int shown = std::min(std::max(nz, 0), kMaxSlices);
    for (int i = 0; i < shown; ++i) {
        // The middle of each of `shown` equal parts of the stack.
        slices.push_back(static_cast<int>((static_cast<std::int64_t>(2 * i + 1) * nz) / (2 * shown)));
    }
    return slices;
}

// The tests build on each other: positive sides come first, then the limit that keeps the voxel
// product from overflowing, then the array sizes, and the picture's size last, as scaleFor divides
// by a side of the grid. The first failure sets the error and ends the check; on success the error
// is left untouched.
bool checkQuicklookInput(const QuicklookInput& in, std::string& error) {
    if (in.nx <= 0 || in.ny <= 0 || in.nz <= 0) {
        error = "the grid has no voxels (" + std::to_string(in.nx) + " x " + std::to_string(in.ny) +
                " x " + std::to_string(in.nz) + ")";
        return false;
    }
    if (in.nx > kMaxGridSide || in.ny > kMaxGridSide || in.nz > kMaxGridSide) {
        error = "the grid is too large to draw";
        return false;
    }
    std::uint64_t voxels = static_cast<std::uint64_t>(in.nx) * static_cast<std::uint64_t>(in.ny) *
                           static_cast<std::uint64_t>(in.nz);
    if (in.meanImage.size() != voxels) {
        error = "the temporal mean has " + std::to_string(in.meanImage.size()) + " values for " +
                std::to_string(voxels) + " voxels";
        return false;
    }
    for (const QuicklookMap& map : in.maps) {
        if (map.values.size() != voxels) {
            error = "the map \"" + map.name + "\" has " + std::to_string(map.values.size()) +
                    " values for " + std::to_string(voxels) + " voxels";
            return false;
        }
    }
    const QuicklookCarpet& carpet = in.carpet;
    // The signs are tested before the products, so a negative count never reaches a cast to
    // unsigned.
    if (carpet.rows < 0 || carpet.volumes < 0 ||
        carpet.scores.size() != static_cast<std::uint64_t>(carpet.rows) * static_cast<std::uint64_t>(carpet.volumes) ||
        carpet.rowSlices.size() != static_cast<std::uint64_t>(carpet.rows)) {
        error = "the carpet has " + std::to_string(carpet.scores.size()) + " scores and " +
                std::to_string(carpet.rowSlices.size()) + " row slices for " + std::to_string(carpet.rows) +
                " rows of " + std::to_string(carpet.volumes) + " volumes";
        return false;
    }
    const QuicklookSliceMap& map = in.sliceMap;
    // The cell count is needed for the error text too, so negative sides are taken as 0 here and
    // refused just below.
    const std::uint64_t cells = static_cast<std::uint64_t>(std::max(map.volumes, 0)) *
                                static_cast<std::uint64_t>(std::max(map.slices, 0));
    if (map.volumes < 0 || map.slices < 0 || map.fractions.size() != cells || map.flagged.size() != cells) {
        error = "the slice map has " + std::to_string(map.fractions.size()) + " fractions and " +
                std::to_string(map.flagged.size()) + " flags for " + std::to_string(cells) + " cells";
        return false;
    }
    // An empty list means the default slices. A given one must be strictly ascending, which also
    // rules out duplicates, and as long as the default, because pictureSize reserves room for that
    // many tiles.
    if (!in.slices.empty()) {
        bool ordered = in.slices.size() == quicklookSlices(in.nz).size();
        for (std::size_t i = 0; ordered && i < in.slices.size(); ++i)
            ordered = in.slices[i] >= 0 && in.slices[i] < in.nz && (i == 0 || in.slices[i - 1] < in.slices[i]);
        if (!ordered) {
            error = "the slices to show are not " + std::to_string(quicklookSlices(in.nz).size()) +
                    " ascending slices of the grid";
            return false;
        }
    }
    std::int64_t width = 0, height = 0;
    pictureSize(in, width, height);
    // Passing this is what makes the narrowing to int in layoutQuicklook lossless.
    if (width > kMaxSide || height > kMaxSide) {
        error = "the picture would be " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than can be drawn";
        return false;
    }
    return true;
}

QuicklookLayout layoutQuicklook(const QuicklookInput& in) {
    QuicklookLayout layout;
    std::int64_t width = 0, height = 0;
    pictureSize(in, width, height);
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.scale = scaleFor(in.nx, in.ny);
    layout.tileW = in.nx * layout.scale;
    layout.tileH = in.ny * layout.scale;
    layout.tileStep = layout.tileW + kTileGap;
    layout.slices = in.slices.empty() ? quicklookSlices(in.nz) : in.slices;
    layout.contentX = kMargin;
    // The inverse of the sum in pictureSize, so contentW is the widest part found there.
    layout.contentW = layout.width - 2 * kMargin;
    layout.titleY = kMargin;
    int shown = static_cast<int>(layout.slices.size());
    int mosaicW = shown * layout.tileW + (shown - 1) * kTileGap;
    // The bars follow the last tile directly; content wider than mosaic and bars leaves empty
    // space to their right.
    layout.barX = layout.contentX + mosaicW + kBarGap;
    layout.rowHeight = static_cast<int>(rowHeightFor(layout.tileH));
    int top = kMargin + kTitleHeight;
    // Runs to maps.size() inclusive: panel 0 is the mean and panel i + 1 is map i. Afterwards
    // `top` is where the plot begins.
    for (std::size_t panel = 0; panel <= in.maps.size(); ++panel) {
        layout.panelTops.push_back(top);
        top += static_cast<int>(panelHeight(layout.rowHeight));
    }
    layout.plotTop = top;
    layout.plotFrame = {layout.contentX + kPlotLeft, top + kPlotHeaderHeight,
                        layout.contentW - kPlotLeft - kPlotRight, kPlotHeight};
    // The two series may differ in length; the longer one sets the volume axis.
    layout.volumeCount = static_cast<int>(std::max(in.outlierCounts.size(), in.spikeCounts.size()));
    layout.carpetTop = top + kPlotHeaderHeight + kPlotHeight + kPlotBottom;
    const int cellsTop = layout.carpetTop + kCarpetHeaderHeight;
    // Width left for cells once the axis labels and the colour bar have their room. When the
    // carpet is the widest part, this is exactly its volume count.
    const int available = layout.contentW - kPlotLeft - kPlotRight - kCarpetBarRoom;
    if (carpetRows(in) > 0) {
        // Content of 820 pixels leaves 648 for cells: 100 volumes get 6 pixels each, and the frame
        // shrinks to 600 so that it ends with the last column.
        layout.carpetColumn = std::max(1, available / in.carpet.volumes);
        layout.carpetRow = static_cast<int>(carpetRowHeight(in));
        layout.carpetFrame = {layout.contentX + kPlotLeft, cellsTop, layout.carpetColumn * in.carpet.volumes,
                              static_cast<int>(carpetHeight(in))};
    } else {
        layout.carpetFrame = {layout.contentX + kPlotLeft, cellsTop, available, kCarpetEmptyHeight};
    }
    layout.carpetBarX = layout.carpetFrame.x + layout.carpetFrame.w + 16;
    // Without cells the slice map's fields keep their zeros, and pictureSize adds no height for
    // it.
    if (hasSliceMap(in)) {
        // On the carpet's columns when there is a carpet of as many volumes.
        layout.sliceMapColumn = carpetRows(in) > 0 && in.carpet.volumes == in.sliceMap.volumes
                                    ? layout.carpetColumn
                                    : std::max(1, available / in.sliceMap.volumes);
        layout.sliceMapRow = static_cast<int>(sliceMapRowHeight(in));
        // Measured from the carpet's frame, which has a height even when it only holds a note.
        layout.sliceMapTop = layout.carpetFrame.y + layout.carpetFrame.h + kCarpetBottom;
        layout.sliceMapFrame = {layout.contentX + kPlotLeft, layout.sliceMapTop + kSliceMapHeaderHeight,
                                layout.sliceMapColumn * in.sliceMap.volumes, layout.sliceMapRow * in.sliceMap.slices};
    }
    return layout;
}

// The panel index in this and the following helpers is not checked: it must lie between 0 and the
// number of maps.
int panelHeaderBaseline(const QuicklookLayout& layout, int panel) { return layout.panelTops[panel] + 17; }

int panelNoteBaseline(const QuicklookLayout& layout, int panel) { return layout.panelTops[panel] + 36; }

int panelTilesTop(const QuicklookLayout& layout, int panel) {
    return layout.panelTops[panel] + kPanelHeaderHeight;
}

int tileLeft(const QuicklookLayout& layout, int slice) { return layout.contentX + slice * layout.tileStep; }

// Centres the tile in a row that may be taller: a 64 x 40 slice at scale 2 is 80 pixels high in a
// row of 128 and starts 24 pixels down.
int tileTop(const QuicklookLayout& layout, int panel) {
    return panelTilesTop(layout, panel) + (layout.rowHeight - layout.tileH) / 2;
}

int sliceLabelBaseline(const QuicklookLayout& layout, int panel) {
    return panelTilesTop(layout, panel) + layout.rowHeight + 16;
}

// An input that cannot be drawn gives 0 x 0; the reason is dropped.
void quicklookSize(const QuicklookInput& in, int& width, int& height) {
    std::string error;
    if (!checkQuicklookInput(in, error)) {
        width = 0, height = 0;
        return;
    }
    QuicklookLayout layout = layoutQuicklook(in);
    width = layout.width, height = layout.height;
}

// On false, `place` is left as it was. The check comes first because layoutQuicklook relies on it.
bool quicklookCarpetPlace(const QuicklookInput& in, QuicklookCarpetPlace& place) {
    std::string error;
    if (!checkQuicklookInput(in, error) || carpetRows(in) == 0) return false;
    QuicklookLayout layout = layoutQuicklook(in);
    place = {layout.carpetFrame.x, layout.carpetFrame.y, layout.carpetColumn, layout.carpetRow};
    return true;
}

bool quicklookSliceMapPlace(const QuicklookInput& in, QuicklookCarpetPlace& place) {
    std::string error;
    if (!checkQuicklookInput(in, error) || !hasSliceMap(in)) return false;
    QuicklookLayout layout = layoutQuicklook(in);
    place = {layout.sliceMapFrame.x, layout.sliceMapFrame.y, layout.sliceMapColumn, layout.sliceMapRow};
    return true;
}

// Gives the middle of the cell: with columns of 6 pixels, volume 2 lies 12 + 3 pixels from the
// frame's left edge. Row 0 is the topmost.
bool quicklookCarpetPixel(const QuicklookInput& in, int row, int volume, int& px, int& py) {
    QuicklookCarpetPlace place;
    if (!quicklookCarpetPlace(in, place)) return false;
    if (row < 0 || row >= in.carpet.rows || volume < 0 || volume >= in.carpet.volumes) return false;
    px = place.left + volume * place.columnWidth + place.columnWidth / 2;
    py = place.top + row * place.rowHeight + place.rowHeight / 2;
    return true;
}

// mapIndex -1 means the temporal mean, which is panel 0. The result is false as well for a valid
// voxel whose slice is not among those shown.
bool quicklookVoxelPixel(const QuicklookInput& in, int mapIndex, int x, int y, int z, int& px, int& py) {
    std::string error;
    if (!checkQuicklookInput(in, error)) return false;
    if (mapIndex < -1 || mapIndex >= static_cast<int>(in.maps.size())) return false;
    if (x < 0 || x >= in.nx || y < 0 || y >= in.ny || z < 0 || z >= in.nz) return false;
    QuicklookLayout layout = layoutQuicklook(in);
    auto found = std::find(layout.slices.begin(), layout.slices.end(), z);
    if (found == layout.slices.end()) return false;
    int slice = static_cast<int>(found - layout.slices.begin());
    int panel = mapIndex + 1;
    // Rows are flipped so that y grows upwards on screen.
    px = tileLeft(layout, slice) + x * layout.scale + layout.scale / 2;
    // With ny = 64 and scale 2, y = 0 lands 126 + 1 pixels below the tile's top and y = 63 only 1
    // below.
    py = tileTop(layout, panel) + (in.ny - 1 - y) * layout.scale + layout.scale / 2;
    return true;
}
