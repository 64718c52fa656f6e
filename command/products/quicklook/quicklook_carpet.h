// The carpet plot under the count plot: every shown voxel's z-scores over the volumes, rows grouped by slice.
#pragma once

#include "command/products/quicklook/raster_canvas.h"

#include "command/products/quicklook/quicklook.h"
#include "command/products/quicklook/quicklook_layout.h"

void drawCarpet(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in);
