// Text of the quick-look picture: number labels, safe UTF-8, and strings fitted to a width.
#pragma once

#include <string>

#include "command/products/quicklook/raster_canvas.h"

// A number for a label: up to five significant digits, locale-independent, with a true minus sign;
// "inf", "-inf" (with the minus sign) and "NaN" for the special values.
std::string labelNumber(double value);

// The text with every byte that is not part of valid UTF-8 replaced by '?', so that it can be drawn.
std::string safeUtf8(const std::string& text);

enum class TextAlign { Left, Centre, Right };

void setFont(RasterCanvas& cr, double size, bool bold);
double textWidth(const RasterCanvas& cr, const std::string& text);
// The text, shortened at its end with an ellipsis until it fits maxWidth in the current font.
std::string fitText(const RasterCanvas& cr, const std::string& text, double maxWidth);
// Draws the text with its baseline at y, anchored at x as aligned.
void drawText(RasterCanvas& cr, double x, double y, const std::string& text, TextAlign align);
// The same turned a quarter left (read from bottom to top), its baseline at x, anchored at y.
void drawTextUp(RasterCanvas& cr, double x, double y, const std::string& text, TextAlign align);
