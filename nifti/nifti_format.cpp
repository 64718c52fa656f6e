// NIfTI facts the reader and the writer share: datatype codes and names, file endings.
#include "nifti/nifti_format.h"

#include <cstring>

// Answers questions about datatype codes and file names from fixed tables, without opening a file.
// The two switches over the codes are separate, so a new code needs a line in both. Name endings
// are compared without regard to case, and the truncation text is kept here so that its wording is
// the same wherever it is used.
std::string niftiDatatypeName(std::int32_t datatype) {
    switch (datatype) {
        case nifti_dt::kBinary: return "binary";
        case nifti_dt::kUint8: return "uint8";
        case nifti_dt::kInt16: return "int16";
        case nifti_dt::kInt32: return "int32";
        case nifti_dt::kFloat32: return "float32";
        case nifti_dt::kComplex64: return "complex64";
        case nifti_dt::kFloat64: return "float64";
        case nifti_dt::kRgb24: return "rgb24";
        case nifti_dt::kInt8: return "int8";
        case nifti_dt::kUint16: return "uint16";
        case nifti_dt::kUint32: return "uint32";
        case nifti_dt::kInt64: return "int64";
        case nifti_dt::kUint64: return "uint64";
        case nifti_dt::kFloat128: return "float128";
        case nifti_dt::kComplex128: return "complex128";
        case nifti_dt::kComplex256: return "complex256";
        case nifti_dt::kRgba32: return "rgba32";
        default: return "code " + std::to_string(datatype);
    }
}

// A complex value counts as one value with both its parts, so complex64 takes 8 bytes. Binary
// falls to the default because its values are smaller than a byte.
std::int32_t niftiBytesPerValue(std::int32_t datatype) {
    switch (datatype) {
        case nifti_dt::kUint8:
        case nifti_dt::kInt8: return 1;
        case nifti_dt::kInt16:
        case nifti_dt::kUint16: return 2;
        case nifti_dt::kRgb24: return 3;
        case nifti_dt::kInt32:
        case nifti_dt::kUint32:
        case nifti_dt::kFloat32:
        case nifti_dt::kRgba32: return 4;
        case nifti_dt::kInt64:
        case nifti_dt::kUint64:
        case nifti_dt::kFloat64:
        case nifti_dt::kComplex64: return 8;
        case nifti_dt::kFloat128:
        case nifti_dt::kComplex128: return 16;
        case nifti_dt::kComplex256: return 32;
        default: return 0;
    }
}

std::string niftiStem(const std::string& name) {
    // Only one ending is taken off: "a.nii.gz" becomes "a", but "a.nii.nii" becomes "a.nii".
    for (const char* ending : kNiftiEndings)
        if (endsWithNoCase(name, ending)) return name.substr(0, name.size() - std::strlen(ending));
    return name;
}

// Judges by the name alone and says nothing of what the file holds.
bool hasCompressedName(const std::string& path) { return endsWithNoCase(path, ".gz"); }

// Has no closing full stop, so that a caller can append details in brackets.
std::string niftiTruncatedError(const std::string& path) { return path + " ends before its data do"; }
