// Where everything of the quick-look picture goes: slices shown, tile size, panels and plot frame.
#pragma once

#include <string>
#include <vector>

#include "command/products/quicklook/quicklook.h"

struct QuicklookRect {
    int x, y, w, h;
};

struct QuicklookLayout {
    int width = 0, height = 0;
    int scale = 1;                // screen pixels per voxel side
    int tileW = 0, tileH = 0;     // one slice on screen
    int tileStep = 0;             // from one tile's left edge to the next one's
    std::vector<int> slices;      // z of the slices shown, ascending
    int contentX = 0, contentW = 0;
    int titleY = 0;               // top of the title band
    int barX = 0;                 // left edge of the colour bars
    int rowHeight = 0;            // height of one mosaic row (tiles and bars)
    std::vector<int> panelTops;   // temporal mean first, then one per map
    int plotTop = 0;              // top of the plot's heading
    QuicklookRect plotFrame{};    // the plot's axes box
    int volumeCount = 0;
    int carpetTop = 0;            // top of the carpet's heading
    QuicklookRect carpetFrame{};  // the carpet's cells (a note's box when it has no rows)
    int carpetColumn = 0;         // pixels per volume
    int carpetRow = 0;            // pixels per row
    int carpetBarX = 0;           // left edge of its colour bar
    int sliceMapTop = 0;          // top of the slice map's heading (when it has cells)
    QuicklookRect sliceMapFrame{};
    int sliceMapColumn = 0, sliceMapRow = 0;
};

// Checks that the input can be drawn: a grid with voxels, arrays of its size, a picture within
// the size a PNG surface can have. False with the reason in `error`.
bool checkQuicklookInput(const QuicklookInput& in, std::string& error);

// The layout of a valid input (see checkQuicklookInput).
QuicklookLayout layoutQuicklook(const QuicklookInput& in);

// Panel geometry derived from the layout.
int panelHeaderBaseline(const QuicklookLayout& layout, int panel);
int panelNoteBaseline(const QuicklookLayout& layout, int panel);
int panelTilesTop(const QuicklookLayout& layout, int panel);
int tileLeft(const QuicklookLayout& layout, int slice);
int tileTop(const QuicklookLayout& layout, int panel);
int sliceLabelBaseline(const QuicklookLayout& layout, int panel);

// The slices shown for nz slices: all of them up to the limit, else that many evenly spaced.
std::vector<int> quicklookSlices(int nz);
