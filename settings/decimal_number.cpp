// A decimal number read character by character, converted correctly rounded to double.
#include "settings/decimal_number.h"

#include <cstring>

#include "settings/decimal_rounding.h"

namespace {

enum State : unsigned char {
    kLooking,        // no digit or point yet
    kInteger,        // digits before the point
    kFraction,       // after the point
    kExponentMark,   // after E
    kExponentSign,   // after E and a sign
    kExponentDigits,
    kEnded,
};

// Far beyond any decimal exponent that double can reach, far below what int64 can hold.
constexpr std::int64_t kExponentLimit = 1000000000;
static_assert(kDecimalDigitsKept + 1 <= kMaxRoundedDigits, "the sticky digit must reach the rounding");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void addMantissaDigit(DecimalNumber& n, char c, bool beforePoint) {
    n.hasMantissaDigit = true;
    if (n.digitCount == 0 && c == '0') {
        // A leading zero carries no digit; after the point it moves the first digit right.
        if (!beforePoint && n.pointShift > -kExponentLimit) --n.pointShift;
        return;
    }
    if (beforePoint && n.pointShift < kExponentLimit) ++n.pointShift;
    if (n.digitCount < kDecimalDigitsKept) {
        n.digits[n.digitCount++] = c;
    } else if (c != '0') {
        n.droppedNonZero = true;
    }
}

void addExponentDigit(DecimalNumber& n, char c) {
    n.hasExponentDigit = true;
    if (n.exponent < kExponentLimit) n.exponent = n.exponent * 10 + (c - '0');
}

}  // namespace

void startDecimalNumber(DecimalNumber& number) {
    number.state = kLooking;
    number.hasMantissaDigit = false;
    number.hasExponentDigit = false;
    number.exponentNegative = false;
    number.droppedNonZero = false;
    number.digitCount = 0;
    number.pointShift = 0;
    number.exponent = 0;
}

bool feedDecimalNumber(DecimalNumber& n, char c) {
    switch (n.state) {
    case kLooking:
        if (isDigit(c)) {
            n.state = kInteger;
            addMantissaDigit(n, c, true);
        } else if (c == '.') {
            n.state = kFraction;
        }
        return true;
    case kInteger:
        if (isDigit(c)) {
            addMantissaDigit(n, c, true);
        } else if (c == '.') {
            n.state = kFraction;
        } else if (c == 'E') {
            n.state = kExponentMark;
        } else {
            n.state = kEnded;
        }
        break;
    case kFraction:
        if (isDigit(c)) {
            addMantissaDigit(n, c, false);
        } else if (c == 'E' && n.hasMantissaDigit) {
            n.state = kExponentMark;
        } else {
            n.state = kEnded;
        }
        break;
    case kExponentMark:
        if (c == '+' || c == '-') {
            n.exponentNegative = c == '-';
            n.state = kExponentSign;
        } else if (isDigit(c)) {
            addExponentDigit(n, c);
            n.state = kExponentDigits;
        } else {
            n.state = kEnded;
        }
        break;
    case kExponentSign:
    case kExponentDigits:
        if (isDigit(c)) {
            addExponentDigit(n, c);
            n.state = kExponentDigits;
        } else {
            n.state = kEnded;
        }
        break;
    default:
        break;
    }
    return n.state != kEnded;
}

bool decimalNumberFound(const DecimalNumber& number) { return number.state != kLooking; }

double decimalNumberValue(const DecimalNumber& n) {
    // An E with no digit after it, with or without a sign, is not part of the number.
    std::int64_t exponent = n.pointShift;
    if (n.hasExponentDigit) exponent += n.exponentNegative ? -n.exponent : n.exponent;
    if (!n.droppedNonZero) return roundDecimalToDouble(n.digits, n.digitCount, exponent);
    char digits[kDecimalDigitsKept + 1];
    std::memcpy(digits, n.digits, n.digitCount);
    digits[n.digitCount] = '1';
    return roundDecimalToDouble(digits, n.digitCount + 1, exponent);
}

double readDecimalNumber(const char* text, std::size_t length) {
    DecimalNumber number;
    startDecimalNumber(number);
    for (std::size_t i = 0; i < length && feedDecimalNumber(number, text[i]); ++i) {
    }
    return decimalNumberValue(number);
}
