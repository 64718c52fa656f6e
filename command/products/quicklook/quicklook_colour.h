// Colours of the quick-look picture: the grey window of the temporal mean and the map colour scales.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command/products/quicklook/quicklook.h"

struct QuicklookRgb {
    double r, g, b;
};

// The grey window of the temporal mean: its 2nd and 98th percentile over the finite values, so that
// a few extreme voxels do not wash the picture out; widened when they coincide. Counted on `workers`
// (null: the caller alone); throws std::bad_alloc when memory is short.
struct GreyWindow {
    double low, high;
};
GreyWindow greyWindow(const std::vector<float>& mean, WorkerSet* workers = nullptr);
// 0 (black) at or below low, 1 (white) at or above high; NaN black.
double greyLevel(float mean, GreyWindow window);

// Maps with signed values whose magnitude is compared with the thresholds.
bool mapShowsBothSigns(const QuicklookMap& map);

// True, with its colour, when the value is shown in colour: from lower (t = 0) to upper (t = 1),
// red to yellow for values, blue to cyan for negative values of a map showing both signs.
bool mapColour(float value, float lower, float upper, bool bothSigns, QuicklookRgb& colour);

// The two ends of the scales, for the colour bars.
QuicklookRgb positiveScale(double t);
QuicklookRgb negativeScale(double t);

// The carpet's diverging scale: white at 0, towards red for positive z-scores and towards blue
// for negative ones, full at kCarpetScoreLimit and beyond; NaN mid grey.
constexpr double kCarpetScoreLimit = 3.0;
QuicklookRgb carpetColour(float score);

// Byte of a colour component in [0, 1].
unsigned colourByte(double component);
// The colour as 0xRRGGBB.
std::uint32_t rgb24Pixel(QuicklookRgb colour);
