// Numbers as the command writes them for people and for files: the same text in every locale.
#pragma once

#include <string>

// The shortest decimal that reads back as `value` ("inf" and "-inf" for infinities); empty for NaN.
std::string shortestDecimal(double value);
// The shortest decimal that reads back as the same float (not its double expansion: 0.1f is "0.1").
std::string shortestDecimal(float value);

// `value` rounded to `decimals` digits after the point (0.25 to one digit is "0.2": the nearest,
// halves to the even digit); "NaN", "Infinity" and "-Infinity" for the special values.
std::string fixedDecimal(double value, int decimals);
