// The plot of outliers and spikes per volume under the mosaics.
#pragma once

#include "command/products/quicklook/raster_canvas.h"

#include <vector>

#include "command/products/quicklook/quicklook.h"
#include "command/products/quicklook/quicklook_colour.h"
#include "command/products/quicklook/quicklook_layout.h"

// Axes of the count plot: volumes numbered from 1 across, counts up.
struct CountPlotScale {
    QuicklookRect frame;
    int volumes;
    int volumeStep;          // distance between volume ticks
    double countLow, countHigh, countStep;
};

CountPlotScale countPlotScale(const QuicklookLayout& layout, const QuicklookInput& in);
double plotX(const CountPlotScale& scale, int volumeNumber);
double plotY(const CountPlotScale& scale, double count);

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `value`.
double niceStep(double value);

// The volumes (numbered from 1) an axis of `volumes` labels with `step` between labels: 1, 1 +
// step, 1 + 2 step, ... evenly, none left out.
std::vector<int> volumeTicks(int volumes, int step);

void drawCountPlot(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in);
