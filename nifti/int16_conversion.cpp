// Turning a NIfTI file's values of any real datatype into the int16 values a VTC holds.
#include "nifti/int16_conversion.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "nifti/nifti_format.h"

// Turns a block of raw values into int16 one by one and stops at the first that does not fit.
// convertValuesToInt16 chooses the path by datatype code: a plain copy for int16, a range check
// for the other integers, and for reals a check that can also round. Both checks report through
// the same ConversionFault, and the values before the faulty one are already in the output by
// then. The rounded count is only added to, so its starting value is the caller's. The codes
// accepted here are the ones that switch handles, and the two lists must stay alike.
bool isConvertibleDatatype(std::int32_t datatype) {
    switch (datatype) {
        case nifti_dt::kUint8:
        case nifti_dt::kInt8:
        case nifti_dt::kInt16:
        case nifti_dt::kUint16:
        case nifti_dt::kInt32:
        case nifti_dt::kUint32:
        case nifti_dt::kInt64:
        case nifti_dt::kUint64:
        case nifti_dt::kFloat32:
        case nifti_dt::kFloat64: return true;
        default: return false;
    }
}

namespace {

// to_chars writes no terminating zero, so the string is cut at the end it returns. For reals it
// gives the shortest text that reads back as the same value.
template <typename T>
std::string valueText(T value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Integers: only the range can be wrong.
template <typename T>
bool convertIntegers(const void* raw, std::size_t count, std::int16_t* out, ConversionFault& fault) {
    const T* in = static_cast<const T*>(raw);
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        // Copying the bytes keeps the load free of any alignment demand of T.
        std::memcpy(&v, in + i, sizeof v);
        bool inRange;
        if constexpr (std::is_signed_v<T>) {
            // Each kind is widened to the largest type of its own signedness. A uint64 of 2^63 put
            // through long long would turn negative and be reported on the wrong grounds, if at
            // all.
            inRange = static_cast<long long>(v) >= -32768 && static_cast<long long>(v) <= 32767;
        } else {
            inRange = static_cast<unsigned long long>(v) <= 32767u;
        }
        if (!inRange) {
            fault.index = i;
            fault.valueText = valueText(v);
            fault.reason = "is outside the int16 range -32768..32767";
            fault.fractional = false;
            return false;
        }
        out[i] = static_cast<std::int16_t>(v);
    }
    return true;
}

// Reals: the range is tested before the cast (a cast of a value out of range is undefined), then
// the value must survive the round trip through int16 unchanged, or be rounded first.
template <typename T>
bool convertReals(const void* raw, std::size_t count, bool round, std::int16_t* out, std::uint64_t& rounded,
                  ConversionFault& fault) {
    const T* in = static_cast<const T*>(raw);
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, in + i, sizeof v);
        std::string reason;
        bool fractional = false;
        // Only NaN differs from itself. It is tested first because it fails both comparisons below
        // and would otherwise be reported as out of range.
        if (v != v) {
            reason = "is not a number";
        } else if (!(v > T(-32769) && v < T(32768))) {
            reason = "is outside the int16 range -32768..32767";
        } else {
            // The open interval above lets in values just past the limits, since rounding may
            // bring them back: -32768.4 becomes -32768 and is kept, while 32767.5 becomes 32768
            // and is refused by the next test.
            const double whole = round ? roundHalfToEven(static_cast<double>(v)) : static_cast<double>(v);
            if (whole < -32768.0 || whole > 32767.0) {
                reason = round ? "rounds to " + valueText(whole) + ", outside the int16 range -32768..32767"
                               : "is outside the int16 range -32768..32767";
            } else {
                const std::int16_t s = static_cast<std::int16_t>(whole);
                // The comparison is with the original value, not the rounded one. So 2.0 is stored
                // uncounted, while 2.5 is stored as 2 and counted with rounding, and is a fault
                // without it.
                if (static_cast<double>(s) == static_cast<double>(v)) {
                    out[i] = s;
                    continue;
                }
                if (round) {
                    out[i] = s;
                    ++rounded;
                    continue;
                }
                reason = "is not a whole number";
                // Set only here, where the value is in range and a fraction is the sole obstacle;
                // 32767.5 without rounding is a range fault instead.
                fractional = true;
            }
        }
        fault.index = i;
        fault.valueText = valueText(v);
        fault.reason = reason;
        fault.fractional = fractional;
        return false;
    }
    return true;
}

}  // namespace

double roundHalfToEven(double value) {
    const double below = std::floor(value);
    const double above = below + 1.0;
    const double fraction = value - below;  // exact for such magnitudes
    if (fraction < 0.5) return below;
    if (fraction > 0.5) return above;
    return std::fmod(below, 2.0) == 0.0 ? below : above;
}

bool convertValuesToInt16(std::int32_t datatype, const void* raw, std::size_t count, bool round, std::int16_t* out,
                          std::uint64_t& rounded, ConversionFault& fault) {
    switch (datatype) {
        case nifti_dt::kInt16:
            // memcpy must not be given null pointers even for zero bytes, so an empty block skips
            // it.
            if (count > 0) std::memcpy(out, raw, count * sizeof(std::int16_t));
            return true;
        case nifti_dt::kUint8: return convertIntegers<std::uint8_t>(raw, count, out, fault);
        case nifti_dt::kInt8: return convertIntegers<std::int8_t>(raw, count, out, fault);
        case nifti_dt::kUint16: return convertIntegers<std::uint16_t>(raw, count, out, fault);
        case nifti_dt::kInt32: return convertIntegers<std::int32_t>(raw, count, out, fault);
        case nifti_dt::kUint32: return convertIntegers<std::uint32_t>(raw, count, out, fault);
        case nifti_dt::kInt64: return convertIntegers<std::int64_t>(raw, count, out, fault);
        case nifti_dt::kUint64: return convertIntegers<std::uint64_t>(raw, count, out, fault);
        case nifti_dt::kFloat32: return convertReals<float>(raw, count, round, out, rounded, fault);
        case nifti_dt::kFloat64: return convertReals<double>(raw, count, round, out, rounded, fault);
        default:
            // No value has been looked at, so there is no index or text to give.
            fault.index = 0;
            fault.valueText.clear();
            fault.reason = "has a datatype that cannot be converted";
            return false;
    }
}
