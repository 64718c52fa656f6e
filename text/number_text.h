// Locale-independent printing of the few floating-point forms the plug-in writes.
#pragma once

#include <cstddef>

// One digit after the point, like "%1.1f" in the C locale: 4.0, 3.1, 25.0, -0.5, inf, nan.
void formatFixed1(char* buffer, std::size_t size, double value);

// Like "%g" (precision 6) in the C locale, with the exponent written in at least three digits
// on every platform: 4, 2.5, 0.0001, 5e-005, 1e+006, 1.23457e+008.
void formatGeneral6(char* buffer, std::size_t size, double value);
