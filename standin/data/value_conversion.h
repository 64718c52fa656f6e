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
    std::string reason;     // "is not a whole number", "is outside the int16 range", "is not a number"
};

// Converts `count` values of `datatype` (host byte order) to int16. Stops at the first value that
// is not a whole number in the int16 range, fills `fault` and returns false.
bool convertValuesToInt16(std::int32_t datatype, const void* raw, std::size_t count, std::int16_t* out,
                          ConversionFault& fault);
