// Exact rounding of a decimal significand to the nearest double, in integer arithmetic only.
#include "settings/decimal_rounding.h"

#include <cstring>
#include <limits>

namespace {

// Large enough for every operand below: at most 801 digits times ten to 1124 in the
// denominator, shifted left by 52 bits, stays under 3800 bits.
constexpr int kWords = 136;

struct BigNumber {
    std::uint32_t word[kWords];  // little-endian
    int size;                    // words in use; no leading zero word
};

void setSmall(BigNumber& n, std::uint32_t value) {
    n.size = value != 0 ? 1 : 0;
    n.word[0] = value;
}

void trim(BigNumber& n) {
    while (n.size > 0 && n.word[n.size - 1] == 0) --n.size;
}

// The operands are bounded so that no result outgrows the words; a carry that would is dropped
// rather than written past the end.
void multiplySmall(BigNumber& n, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < n.size; ++i) {
        std::uint64_t product = std::uint64_t(n.word[i]) * factor + carry;
        n.word[i] = std::uint32_t(product);
        carry = product >> 32;
    }
    if (carry != 0 && n.size < kWords) n.word[n.size++] = std::uint32_t(carry);
}

void addSmall(BigNumber& n, std::uint32_t value) {
    std::uint64_t carry = value;
    for (int i = 0; i < n.size && carry != 0; ++i) {
        std::uint64_t sum = std::uint64_t(n.word[i]) + carry;
        n.word[i] = std::uint32_t(sum);
        carry = sum >> 32;
    }
    if (carry != 0 && n.size < kWords) n.word[n.size++] = std::uint32_t(carry);
}

void multiplyPowerOfTen(BigNumber& n, std::int64_t power) {
    for (; power >= 9; power -= 9) multiplySmall(n, 1000000000u);
    static const std::uint32_t kSmallPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (power > 0) multiplySmall(n, kSmallPowers[power]);
}

void shiftLeft(BigNumber& n, std::int64_t bits) {
    if (n.size == 0 || bits <= 0) return;
    int words = int(bits / 32);
    int rest = int(bits % 32);
    int newSize = n.size + words + 1;
    if (newSize > kWords) newSize = kWords;
    for (int i = newSize - 1; i >= 0; --i) {
        int from = i - words;
        std::uint32_t high = (from >= 0 && from < n.size) ? n.word[from] : 0;
        std::uint32_t low = (from - 1 >= 0 && from - 1 < n.size) ? n.word[from - 1] : 0;
        n.word[i] = rest == 0 ? high : (high << rest) | (low >> (32 - rest));
    }
    n.size = newSize;
    trim(n);
}

void shiftRightOne(BigNumber& n) {
    for (int i = 0; i < n.size; ++i) {
        std::uint32_t next = i + 1 < n.size ? n.word[i + 1] : 0;
        n.word[i] = (n.word[i] >> 1) | (next << 31);
    }
    trim(n);
}

int compare(const BigNumber& a, const BigNumber& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.word[i] != b.word[i]) return a.word[i] < b.word[i] ? -1 : 1;
    }
    return 0;
}

// a -= b, with a >= b.
void subtract(BigNumber& a, const BigNumber& b) {
    std::int64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        std::int64_t difference = std::int64_t(a.word[i]) - (i < b.size ? b.word[i] : 0) - borrow;
        borrow = difference < 0 ? 1 : 0;
        a.word[i] = std::uint32_t(difference + (borrow << 32));
    }
    trim(a);
}

std::int64_t bitLength(const BigNumber& n) {
    if (n.size == 0) return 0;
    std::uint32_t top = n.word[n.size - 1];
    int bits = 0;
    while (top != 0) {
        ++bits;
        top >>= 1;
    }
    return std::int64_t(n.size - 1) * 32 + bits;
}

// Is numerator / denominator at least two to `power`?
bool quotientAtLeastPowerOfTwo(const BigNumber& numerator, const BigNumber& denominator, std::int64_t power) {
    BigNumber a = numerator;
    BigNumber b = denominator;
    if (power >= 0) {
        shiftLeft(b, power);
    } else {
        shiftLeft(a, -power);
    }
    return compare(a, b) >= 0;
}

double fromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

constexpr std::int64_t kSmallestExponent = -1074;  // of the last significand bit of a subnormal
constexpr std::uint64_t kHiddenBit = std::uint64_t(1) << 52;

}  // namespace

double roundDecimalToDouble(const char* digits, std::size_t count, std::int64_t exponent) {
    std::size_t first = 0;
    while (first < count && digits[first] == '0') ++first;
    if (first == count) return 0.0;
    exponent -= std::int64_t(first);
    digits += first;
    count -= first;
    if (count > kMaxRoundedDigits) count = kMaxRoundedDigits;
    // 0.<digits> lies in [0.1, 1): at or above 10^309 is beyond every double, at or below
    // 10^-324 is below half the smallest subnormal (about 2.47e-324).
    if (exponent > 309) return std::numeric_limits<double>::infinity();
    if (exponent < -323) return 0.0;

    BigNumber numerator;
    BigNumber denominator;
    setSmall(numerator, 0);
    setSmall(denominator, 1);
    std::size_t at = 0;
    while (at < count) {
        std::uint32_t chunk = 0;
        std::size_t taken = 0;
        for (; taken < 9 && at < count; ++taken, ++at) chunk = chunk * 10 + std::uint32_t(digits[at] - '0');
        multiplyPowerOfTen(numerator, std::int64_t(taken));
        if (numerator.size == 0 && chunk != 0) {
            setSmall(numerator, chunk);
        } else {
            addSmall(numerator, chunk);
        }
    }
    // The value is numerator times ten to (exponent - count).
    std::int64_t tens = exponent - std::int64_t(count);
    if (tens >= 0) {
        multiplyPowerOfTen(numerator, tens);
    } else {
        multiplyPowerOfTen(denominator, -tens);
    }

    // Find e with 2^52 <= value / 2^e < 2^53, or e at the subnormal floor.
    std::int64_t e = bitLength(numerator) - bitLength(denominator) - 53;
    if (quotientAtLeastPowerOfTwo(numerator, denominator, e + 53)) ++e;
    if (e < kSmallestExponent) e = kSmallestExponent;
    if (e >= 0) {
        shiftLeft(denominator, e);
    } else {
        shiftLeft(numerator, -e);
    }

    // significand = floor(numerator / denominator) < 2^53, bit by bit; the rest is the remainder.
    std::uint64_t significand = 0;
    BigNumber divisor = denominator;
    shiftLeft(divisor, 52);
    for (int bit = 52; bit >= 0; --bit) {
        if (compare(numerator, divisor) >= 0) {
            subtract(numerator, divisor);
            significand |= std::uint64_t(1) << bit;
        }
        shiftRightOne(divisor);
    }
    shiftLeft(numerator, 1);
    int half = compare(numerator, denominator);  // twice the remainder against the divisor
    if (half > 0 || (half == 0 && (significand & 1) != 0)) ++significand;
    if (significand == (kHiddenBit << 1)) {
        significand = kHiddenBit;
        ++e;
    }
    if (significand < kHiddenBit) return fromBits(significand);  // subnormal (e is the floor)
    std::int64_t biased = e + 52 + 1023;
    if (biased >= 2047) return std::numeric_limits<double>::infinity();
    return fromBits((std::uint64_t(biased) << 52) | (significand - kHiddenBit));
}
