// Text of the quick-look picture: number labels, safe UTF-8, and strings fitted to a width.
#pragma once

#include <cairo.h>

#include <string>

// A number for a label: up to five significant digits, locale-independent, with a true minus sign;
// "inf", "-inf" (with the minus sign) and "NaN" for the special values.
std::string labelNumber(double value);

// The text with every byte that is not part of valid UTF-8 replaced by '?', so cairo draws it.
std::string safeUtf8(const std::string& text);

enum class TextAlign { Left, Centre, Right };

void setFont(cairo_t* cr, double size, bool bold);
double textWidth(cairo_t* cr, const std::string& text);
// The text, shortened at its end with an ellipsis until it fits maxWidth in the current font.
std::string fitText(cairo_t* cr, const std::string& text, double maxWidth);
// Draws the text with its baseline at y, anchored at x as aligned.
void drawText(cairo_t* cr, double x, double y, const std::string& text, TextAlign align);
