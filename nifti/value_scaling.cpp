// The physical values of a scaled NIfTI file, made whole for a VTC.
#include "nifti/value_scaling.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "nifti/nifti_format.h"

namespace {

// Gives the shortest text that reads back as the same double, which fits well within 64
// characters. NaN gets a fixed word because to_chars may add a sign or a payload to it.
std::string numberText(double value) {
    if (std::isnan(value)) return "nan";
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// One physical value made into a VTC value; false with the reason when it cannot be held.
struct Scaler {
    double slope, intercept;
    // When false, a fractional result is refused instead of rounded.
    bool round;

    // On success sets `out` and `changed`. On failure `out` keeps its old content and `fault` gets
    // only the reason, since the position and the stored value's text are known to the caller
    // alone.
    bool scale(double stored, std::int16_t& out, bool& changed, ConversionFault& fault) const {
        const double physical = slope * stored + intercept;
        changed = false;
        // NaN fails both comparisons of the range test below, so it is caught first to get its own
        // reason. Infinities fall to the range test.
        if (physical != physical) {
            fault.reason = "scales to a value that is not a number";
        } else if (!(physical > -32769.0 && physical < 32768.0)) {
            fault.reason = "scales to " + numberText(physical) + ", outside the int16 range -32768..32767";
        } else {
            const double whole = round ? roundHalfToEven(physical) : physical;
            if (whole < -32768.0 || whole > 32767.0) {
                fault.reason = "scales to " + numberText(physical) + ", which rounds to " + numberText(whole) +
                               ", outside the int16 range -32768..32767";
            } else if (whole != std::floor(whole)) {
                fault.reason = "scales to " + numberText(physical) + ", which is not a whole number";
                // Reached only without rounding and inside the range, so rounding would make this
                // value fit. The flag lets the error message suggest it.
                fault.fractional = true;
            } else {
                out = static_cast<std::int16_t>(whole);
                // 2.5 becomes 2 and counts as changed; 3.0 stays 3 and does not.
                changed = whole != physical;
                return true;
            }
        }
        return false;
    }
};

// Works in file order, so the fault is that of the first bad value. Values before it are already
// written to `out` and counted in `rounded`.
template <typename T>
bool scaleValues(const void* raw, std::size_t count, const Scaler& scaler, std::int16_t* out, std::uint64_t& rounded,
                 ConversionFault& fault) {
    const T* in = static_cast<const T*>(raw);
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        // Copied by bytes, so the data need not be aligned for T.
        std::memcpy(&v, in + i, sizeof v);
        bool changed = false;
        if (!scaler.scale(static_cast<double>(v), out[i], changed, fault)) {
            fault.index = i;
            char text[64];
            // Written from the stored type and not from the double, so a 64-bit integer above 2^53
            // keeps every digit.
            fault.valueText = std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
            return false;
        }
        rounded += changed ? 1 : 0;
    }
    return true;
}

// Two-byte integers take one of 65536 values: each is scaled once, then looked up.
template <typename T>
bool scaleByTable(const void* raw, std::size_t count, const Scaler& scaler, std::int16_t* out, std::uint64_t& rounded,
                  ConversionFault& fault) {
    static_assert(sizeof(T) == 2, "a table of 65536 entries");
    constexpr int kLowest = std::is_signed<T>::value ? -32768 : 0;
    std::vector<std::int16_t> table(65536);
    std::vector<std::uint8_t> kind(65536);  // 0 held, 1 changed by rounding, 2 cannot be held
    for (int i = 0; i < 65536; ++i) {
        bool changed = false;
        // A value that cannot be held matters only if the data contain it, so its reason is
        // dropped while the table is filled.
        ConversionFault ignored;
        const bool held = scaler.scale(static_cast<double>(kLowest + i), table[std::size_t(i)], changed, ignored);
        kind[std::size_t(i)] = held ? (changed ? 1 : 0) : 2;
    }
    const T* in = static_cast<const T*>(raw);
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, in + i, sizeof v);
        // Shifts the lowest value to slot 0: an int16 -5 lands in slot 32763, a uint16 5 in slot
        // 5.
        const std::size_t slot = static_cast<std::size_t>(static_cast<int>(v) - kLowest);
        if (kind[slot] == 2) {
            scaleValues<T>(in + i, 1, scaler, out + i, rounded, fault);  // for the reason
            // The one-value call above counts from its own start and reports index 0, so the real
            // position must be set after it.
            fault.index = i;
            return false;
        }
        out[i] = table[slot];
        // Kind 2 has returned above, so this adds 0 or 1.
        rounded += kind[slot];
    }
    return true;
}

}  // namespace

bool scalingOf(double storedSlope, double storedIntercept, bool apply, ValueScaling& scaling, std::string& refusal) {
    // Reset first, so both early returns leave slope 1, intercept 0 and neither flag set.
    scaling = ValueScaling();
    if (storedSlope == 0.0 || !std::isfinite(storedSlope)) return true;
    // A NaN intercept never equals 0, so slope 1 with NaN is not taken for the identity and
    // reaches the check below.
    if (storedSlope == 1.0 && storedIntercept == 0.0) return true;
    scaling.scaled = true;
    scaling.applied = apply;
    scaling.slope = storedSlope;
    scaling.intercept = storedIntercept;
    // Without `apply` the intercept enters no arithmetic, so one that is not finite is recorded
    // and accepted.
    if (apply && !std::isfinite(storedIntercept)) {
        refusal = "scl_inter " + numberText(storedIntercept) + " is not a finite number, so its values have no "
                  "physical meaning; --no-scaling runs the plug-in on the stored values";
        return false;
    }
    return true;
}

// Adds to `rounded` without clearing it, so a caller converting block by block keeps one total.
// The fault's index counts from the start of this call's `raw`.
bool convertScaledValuesToInt16(std::int32_t datatype, const void* raw, std::size_t count, const ValueScaling& scaling,
                                bool roundReals, std::int16_t* out, std::uint64_t& rounded, ConversionFault& fault) {
    fault = ConversionFault();
    const bool real = datatype == nifti_dt::kFloat32 || datatype == nifti_dt::kFloat64;
    const Scaler scaler{scaling.slope, scaling.intercept, !real || roundReals};
    switch (datatype) {
        // The table costs 65536 scalings in each call, however small `count` is.
        case nifti_dt::kInt16: return scaleByTable<std::int16_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kUint16: return scaleByTable<std::uint16_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kUint8: return scaleValues<std::uint8_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kInt8: return scaleValues<std::int8_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kInt32: return scaleValues<std::int32_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kUint32: return scaleValues<std::uint32_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kInt64: return scaleValues<std::int64_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kUint64: return scaleValues<std::uint64_t>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kFloat32: return scaleValues<float>(raw, count, scaler, out, rounded, fault);
        case nifti_dt::kFloat64: return scaleValues<double>(raw, count, scaler, out, rounded, fault);
        default:
            fault.reason = "has a datatype that cannot be converted";
            return false;
    }
}
