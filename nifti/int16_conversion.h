// Turning a NIfTI file's values of any real datatype into the int16 values a VTC holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True for the datatypes whose values can be checked one by one: all integer and real types.
bool isConvertibleDatatype(std::int32_t datatype);

// A value that cannot be held in int16, with its place in the converted block.
struct ConversionFault {
    std::size_t index = 0;
    std::string valueText;  // the value as the file holds it
    std::string reason;     // "is not a whole number", "is outside the int16 range ...", "is not a number"
    bool fractional = false;  // a real value that rounding would have made whole
};

// Converts `count` values of `datatype` (host byte order) to int16. Without `round` every value
// must be a whole number in the int16 range; with it real values are rounded to the nearest whole
// number (halves to the even one) first, and `rounded` counts those it changed. Stops at the
// first value that cannot be held, fills `fault` and returns false.
bool convertValuesToInt16(std::int32_t datatype, const void* raw, std::size_t count, bool round, std::int16_t* out,
                          std::uint64_t& rounded, ConversionFault& fault);

// The whole number nearest to `value`, halves to the even one, for finite values of magnitude
// below 2^52 (the rounding mode in force does not matter).
double roundHalfToEven(double value);
