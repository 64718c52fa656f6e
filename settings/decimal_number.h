// A decimal number read character by character, converted correctly rounded to double.
#pragma once

#include <cstddef>
#include <cstdint>

// Significant digits kept exactly; any further non-zero digit is remembered as one sticky digit.
// Every halfway point between two doubles has fewer significant digits than this, so the kept
// digits plus the sticky one round exactly like the whole text, however long it is.
constexpr std::size_t kDecimalDigitsKept = 800;

// The number begins at the first digit or point fed; from there it is digits with at most one
// point among them, then optionally E, an optional sign and digits. The first character that
// does not fit ends it. A sign before the digits, hexadecimal forms, INF and NAN are never part
// of it. Letters must already be upper case: only E marks the exponent.
struct DecimalNumber {
    unsigned char state;
    bool hasMantissaDigit;
    bool hasExponentDigit;
    bool exponentNegative;
    bool droppedNonZero;      // a non-zero digit beyond the kept ones
    std::size_t digitCount;   // kept significant digits, the first of them non-zero
    std::int64_t pointShift;  // the value is 0.<digits> times ten to pointShift (+ exponent)
    std::int64_t exponent;    // saturates far beyond the range of double
    char digits[kDecimalDigitsKept];
};

void startDecimalNumber(DecimalNumber& number);

// Takes the next character of the text; returns false once the number has ended.
bool feedDecimalNumber(DecimalNumber& number, char c);

// True once a digit or a point has begun the number.
bool decimalNumberFound(const DecimalNumber& number);

// The value, correctly rounded to double: 0 without digits, +infinity above the range of double,
// 0 below the smallest subnormal. Never negative.
double decimalNumberValue(const DecimalNumber& number);

// Feeds text[0..length) until the number ends and returns its value (0 when none was found).
double readDecimalNumber(const char* text, std::size_t length);
