// The slice map under the carpet: the outlier fraction of every slice in every volume.
#pragma once

#include "command/products/quicklook/raster_canvas.h"

#include "command/products/quicklook/quicklook.h"
#include "command/products/quicklook/quicklook_colour.h"
#include "command/products/quicklook/quicklook_layout.h"

// White at 0 to dark red at `top` and beyond; light grey for NaN (a slice without assessed voxels).
QuicklookRgb sliceFractionColour(float fraction, double top);

void drawSliceMap(RasterCanvas& cr, const QuicklookLayout& layout, const QuicklookInput& in);
