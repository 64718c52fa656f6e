// The physical values of a scaled NIfTI file (scl_slope · stored + scl_inter), made whole for a VTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "nifti/int16_conversion.h"

// What a header's scaling means for the values a VTC gets.
struct ValueScaling {
    bool scaled = false;   // the header sets a scaling other than none and the identity
    bool applied = false;  // the VTC gets the physical values (else the stored ones)
    double slope = 1.0;    // the scaling as stored (1 and 0 when there is none)
    double intercept = 0.0;
};

// The scaling of a header's scl_slope and scl_inter as the file stores them (NaN kept): a slope of
// 0 or one that is not finite means none, as does the identity; `apply` says whether the physical
// values are wanted. False with `refusal` set (a clause, without the path) for an intercept that
// is not finite when the scaling would be applied.
bool scalingOf(double storedSlope, double storedIntercept, bool apply, ValueScaling& scaling, std::string& refusal);

// Converts `count` stored values of `datatype` to the int16 VTC values of their physical values,
// double(slope) · double(x) + double(intercept) in double precision. Integer datatypes' physical
// values are rounded to the nearest whole number (halves to the even one): they are measurements,
// rounded by at most 0.5. Real datatypes' are rounded only with `roundReals`, and must be whole
// otherwise. `rounded` counts the values rounding changed. Stops at the first value that cannot be
// held, fills `fault` and returns false.
bool convertScaledValuesToInt16(std::int32_t datatype, const void* raw, std::size_t count, const ValueScaling& scaling,
                                bool roundReals, std::int16_t* out, std::uint64_t& rounded, ConversionFault& fault);
