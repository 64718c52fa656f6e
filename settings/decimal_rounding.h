// Exact rounding of a decimal significand to the nearest double, in integer arithmetic only.
#pragma once

#include <cstddef>
#include <cstdint>

// Digits accepted by roundDecimalToDouble; enough to decide every halfway case exactly.
constexpr std::size_t kMaxRoundedDigits = 801;

// The double nearest to 0.<digits> times ten to `exponent`, ties to even; +infinity beyond the
// largest double, 0 below half the smallest subnormal. `digits` holds count characters '0' to
// '9'; 0 when they are all zero. Of the digits after leading zeros, only the first
// kMaxRoundedDigits count: a longer text must end its kept digits with a sticky 1. No
// floating-point operation is involved, so the x87 unit cannot round twice.
double roundDecimalToDouble(const char* digits, std::size_t count, std::int64_t exponent);
