// Quick-look picture of a run for the user: map mosaics over the temporal mean and the count plot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/worker_set.h"

// One map as the host would show it: coloured where its value reaches lowerThreshold, the colour
// running from lowerThreshold up to upperThreshold (and staying at the top colour beyond it).
// A map named with the outlier map's title ("Outliers (max stddev)", possibly followed by " of ...")
// holds signed z-scores: its magnitude is compared with the thresholds, positive values in
// red to yellow, negative ones in blue to cyan. NaN is never coloured.
struct QuicklookMap {
    std::string name;
    std::vector<float> values;
    float lowerThreshold;
    float upperThreshold;
};

// The carpet plot under the counts: one row per voxel shown, one column per volume, each value
// a z-score drawn on a diverging scale (blue below 0, white at 0, red above, full at +-3).
struct QuicklookCarpet {
    int rows = 0;
    int volumes = 0;
    std::vector<float> scores;    // rows x volumes, one row after the other
    std::vector<int> rowSlices;   // z of each row's voxel, ascending: rows are grouped by slice
    std::int64_t assessedVoxels = 0;  // of which the rows are drawn
    std::string note;             // shown in its place when it has no rows
};

// The outliers of every slice in every volume, under the carpet and on its volume columns: slices
// down (slice 1 at the top), each cell coloured by its outlier fraction from white at 0 to dark red
// at `fractionTop` and beyond, light grey where the slice has no assessed voxel; the flagged
// slice-volumes black.
struct QuicklookSliceMap {
    int volumes = 0, slices = 0;
    std::vector<float> fractions;  // slices x volumes, one slice after the other; NaN: none
    std::vector<std::uint8_t> flagged;  // the same cells: 1 where flagged
    double fractionTop = 0.05;
};

struct QuicklookInput {
    std::string title;                  // e.g. the input file name
    int nx, ny, nz;                     // grid, x fastest then y then z
    std::vector<float> meanImage;       // temporal mean per voxel (grey background)
    std::vector<QuicklookMap> maps;     // in collection order
    std::vector<int> outlierCounts, spikeCounts;  // per volume
    std::string plotNote;               // shown in the plot instead of "no volumes" when there are no counts
    int volumes = -1;                   // the run's volumes for the title; -1: as many as there are counts
    // z of the slices to show: empty for evenly spaced ones, else as many as those would be
    // (all slices up to 12), ascending and within the grid.
    std::vector<int> slices;
    std::vector<int> outlierSlices;     // z of the slices with the most outliers, most first (named in the title)
    QuicklookCarpet carpet;
    int carpetDetrendOrder = 0;         // the order of the trend removed from the carpet's rows; 0: none
    QuicklookSliceMap sliceMap;         // none when it has no cells
    // The patient's sides at the mosaics' left and right edges ("L", "R"); empty when unknown.
    std::string leftSide, rightSide;
    // Who draws and encodes it: the run's workers (the picture is the same on any number), or null
    // for the caller alone.
    WorkerSet* workers = nullptr;
};

// The sides at the left and right edges of an axial tile (x to the right) by the voxel-to-world
// matrix (RAS, row-major): "L" and "R" when x runs towards the right, the other way when it runs
// towards the left, empty when x runs mostly along another world axis or not at all.
void sideLabels(const float voxelToWorld[4][4], std::string& left, std::string& right);

// Draws the picture and writes it as PNG. False with a reason in `error` for a grid without voxels,
// arrays that do not match the grid, a picture too large to draw, or a file that cannot be written.
bool writeQuicklookPng(const std::string& path, const QuicklookInput& in, std::string& error);
// The PNG file's bytes of the same picture; false with `error` set when it would refuse the input.
bool quicklookPngBytes(const QuicklookInput& in, std::string& png, std::string& error);

// Size in pixels that writeQuicklookPng will produce for this input (0 x 0 when it would refuse
// the input).
void quicklookSize(const QuicklookInput& in, int& width, int& height);

// Pixel at the centre of voxel (x, y, z) in the mosaic of map `mapIndex` (-1: the temporal-mean
// mosaic). False when the voxel is outside the grid, its slice is not shown, or there is no such map.
bool quicklookVoxelPixel(const QuicklookInput& in, int mapIndex, int x, int y, int z, int& px, int& py);

// Where the carpet's cells are: the top left pixel of row 0, volume 0, and the size of one cell.
struct QuicklookCarpetPlace {
    int left = 0, top = 0;
    int columnWidth = 0, rowHeight = 0;
};
// False when the input would be refused or the carpet has no rows.
bool quicklookCarpetPlace(const QuicklookInput& in, QuicklookCarpetPlace& place);

// Where the slice map's cells are (as for the carpet); false when the input would be refused or
// the map has no cells.
bool quicklookSliceMapPlace(const QuicklookInput& in, QuicklookCarpetPlace& place);

// Pixel at the centre of the carpet's cell of `row` and `volume` (from 0). False outside the carpet.
bool quicklookCarpetPixel(const QuicklookInput& in, int row, int volume, int& px, int& py);

// Pixel of the count plot's point for `volume` (from 0) of the outlier series (spikes false) or
// the spike series (spikes true). False when that series has no such volume.
bool quicklookPlotPoint(const QuicklookInput& in, bool spikes, int volume, int& px, int& py);
