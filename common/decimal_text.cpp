// Numbers as the command writes them, locale-independent.
#include "common/decimal_text.h"

#include <charconv>
#include <cmath>

// Turns floating-point numbers into text through std::to_chars, which ignores the locale and
// writes no closing NUL, so each result is cut at the returned pointer. NaN is settled first in
// each function, since its text differs between them.
std::string shortestDecimal(double value) {
    if (std::isnan(value)) return {};
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string shortestDecimal(float value) {
    if (std::isnan(value)) return {};
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string fixedDecimal(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // The largest double has 309 digits before the point.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // A text too long for the buffer, as with several hundred decimals, falls back to the shortest
    // form.
    return result.ec == std::errc() ? std::string(text, result.ptr) : shortestDecimal(value);
}
