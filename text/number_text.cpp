// Locale-independent printing of floating-point values.
#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/line_format.h"

namespace {

// Turns doubles into text with std::to_chars, which ignores the locale. Both formatters first hand
// NaN and infinity to a shared helper, then write into a local array, add the NUL that to_chars
// leaves out, and copy the result cut to fit.
bool formatNonFinite(char* buffer, std::size_t size, double value) {
    if (std::isnan(value)) {
        copyBounded(buffer, size, std::signbit(value) ? "-nan" : "nan");
        return true;
    }
    if (std::isinf(value)) {
        copyBounded(buffer, size, value < 0 ? "-inf" : "inf");
        return true;
    }
    return false;
}

}  // namespace

void formatFixed1(char* buffer, std::size_t size, double value) {
    if (size == 0 || formatNonFinite(buffer, size, value)) return;
    // The largest double has 309 digits before the point; sign, point and one decimal bring that
    // to 312.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 1);
    *result.ptr = '\0';
    copyBounded(buffer, size, text);
}

void formatGeneral6(char* buffer, std::size_t size, double value) {
    if (size == 0 || formatNonFinite(buffer, size, value)) return;
    char text[64];
    auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 6);
    *result.ptr = '\0';
    // to_chars writes at least two exponent digits; the file format has always shown three.
    char* e = std::strchr(text, 'e');
    if (e != nullptr) {
        char* digits = e + 2;  // past the sign
        std::size_t count = std::strlen(digits);
        if (count < 3) {
            // For 1e+06 the digits are "06": they move right by one together with their NUL, and a
            // zero fills the gap, giving 1e+006.
            std::memmove(digits + (3 - count), digits, count + 1);
            std::memset(digits, '0', 3 - count);
        }
    }
    copyBounded(buffer, size, text);
}
