// A NIfTI-1 or NIfTI-2 header read by the field's library, with the checks and the data offset rule.
#include "nifti/nifti_header.h"

#include <nifti2_io.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "nifti/nifti_format.h"

namespace {

// Turns the first bytes of a file into a NiftiHeader. The size field gives the version and the
// byte order, and parseAs then works on the matching library struct: it checks the magic against
// the file's name, settles the data offset, and lets the library build an image from the header.
// copyImage takes over what the reader needs, and the image is freed when parseAs returns. A few
// fields are then set from the header itself, because the library alters them. The swap size found
// here is what swapNiftiValues later works with.
struct ImageDeleter {
    void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// The static makes the call happen once, on first use, even with several threads parsing.
void quietLibrary() {
    // Failures come back to the caller as texts; the library's own lines would only repeat them.
    static const bool quiet = (nifti_set_debug_level(0), true);
    (void)quiet;
}

// Reads the header's leading size field in host order, or with its four bytes reversed. A size of
// 348 written on a machine of the other byte order comes out right only when reversed.
std::int32_t sizeField(const unsigned char* bytes, bool swapped) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = bytes[swapped ? 3 - i : i];
    std::int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// Serves both the float offset of NIfTI-1 and the 64-bit integer one of NIfTI-2.
template <typename T>
std::string numberText(T value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// The fields that the checks below need, from a header already in host order.
struct RawFields {
    char magic[4];
    std::int64_t dim[8];
    std::int32_t datatype;
    // Kept as text because the note must show what the file said, even after the offset itself has
    // been replaced.
    std::string offsetText;
    bool offsetUsable;  // a number at or above the minimum
    // Ready for use in either case: the minimum when the file's own offset is unusable, and never
    // above kBeyondAnyFile.
    std::uint64_t offset;
    float timeStep;
    double slope, inter;
};

// The two header structs have the same field names but different widths, so each field is widened
// to a type that holds both.
template <typename Header>
void commonFields(const Header& h, RawFields& raw) {
    for (int i = 0; i < 8; ++i) raw.dim[i] = h.dim[i];
    raw.datatype = h.datatype;
    raw.timeStep = static_cast<float>(h.pixdim[4]);
    raw.slope = static_cast<double>(h.scl_slope);
    raw.inter = static_cast<double>(h.scl_inter);
}

// An offset past any file (stands for offsets up to the largest float): it makes the file too short.
constexpr std::uint64_t kBeyondAnyFile = std::uint64_t(1) << 62;

void fieldsOf(const nifti_1_header& h, std::uint64_t minimum, RawFields& raw) {
    commonFields(h, raw);
    std::memcpy(raw.magic, h.magic, 4);
    const float v = h.vox_offset;
    raw.offsetText = numberText(v);
    // isfinite rejects NaN and infinity. For a single NIfTI-1 file the minimum is 352, so a stored
    // 0 is unusable and is replaced by 352, while 352.5 is usable and is cut to 352 below.
    raw.offsetUsable = std::isfinite(v) && v >= static_cast<float>(minimum);
    if (!raw.offsetUsable) {
        raw.offset = minimum;
    } else {
        // The limit is applied before the cast, because casting a float beyond the range of uint64
        // is undefined.
        raw.offset = v >= static_cast<float>(kBeyondAnyFile) ? kBeyondAnyFile : static_cast<std::uint64_t>(v);
    }
}

void fieldsOf(const nifti_2_header& h, std::uint64_t minimum, RawFields& raw) {
    commonFields(h, raw);
    std::memcpy(raw.magic, h.magic, 4);
    raw.offsetText = numberText(h.vox_offset);
    // The sign is tested first, since a negative offset cast to unsigned would be huge and pass as
    // large enough.
    raw.offsetUsable = h.vox_offset >= 0 && static_cast<std::uint64_t>(h.vox_offset) >= minimum;
    if (!raw.offsetUsable) {
        raw.offset = minimum;
    } else {
        const auto v = static_cast<std::uint64_t>(h.vox_offset);
        raw.offset = v > kBeyondAnyFile ? kBeyondAnyFile : v;
    }
}

// These overloads let parseAs treat both versions alike. A float cannot hold every large offset
// exactly, so this copy is for the library only, and parseAs stores the exact number in
// dataOffset.
void setOffset(nifti_1_header& h, std::uint64_t offset) { h.vox_offset = static_cast<float>(offset); }
void setOffset(nifti_2_header& h, std::uint64_t offset) { h.vox_offset = static_cast<std::int64_t>(offset); }

bool looksGood(const nifti_1_header& h) { return nifti_hdr1_looks_good(&h) != 0; }
bool looksGood(const nifti_2_header& h) { return nifti_hdr2_looks_good(&h) != 0; }
nifti_image* imageOf(const nifti_1_header& h, const char* name) { return nifti_convert_n1hdr2nim(h, name); }
nifti_image* imageOf(const nifti_2_header& h, const char* name) { return nifti_convert_n2hdr2nim(h, name); }

void copyImage(const nifti_image& image, NiftiHeader& header) {
    for (int i = 0; i < 8; ++i) {
        header.dim[i] = image.dim[i];
        header.pixdim[i] = static_cast<float>(image.pixdim[i]);
    }
    header.datatype = image.datatype;
    header.bytesPerValue = niftiBytesPerValue(image.datatype);
    // Zero means nothing to swap: the file has the host's byte order, or its values are made of
    // single bytes. The unit may be smaller than the value, as with complex64, whose 8 bytes are
    // swapped in units of 4.
    header.swapSize = image.byteorder != nifti_short_order() && image.swapsize > 1 ? image.swapsize : 0;
    // The library splits the header's units byte into space and time; joining them restores it, so
    // millimetres (2) and seconds (8) give 10.
    header.xyztUnits = image.xyz_units | image.time_units;
    NiftiTransforms& t = header.transforms;
    t.qformCode = image.qform_code;
    t.sformCode = image.sform_code;
    t.quatern[0] = static_cast<float>(image.quatern_b);
    t.quatern[1] = static_cast<float>(image.quatern_c);
    t.quatern[2] = static_cast<float>(image.quatern_d);
    t.qoffset[0] = static_cast<float>(image.qoffset_x);
    t.qoffset[1] = static_cast<float>(image.qoffset_y);
    t.qoffset[2] = static_cast<float>(image.qoffset_z);
    t.qfac = static_cast<float>(image.qfac);
    // The sform wins whenever its code is above 0; otherwise the matrix the library built for the
    // qform is used.
    const nifti_dmat44& toWorld = image.sform_code > 0 ? image.sto_xyz : image.qto_xyz;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) header.voxelToWorld[i][j] = static_cast<float>(toWorld.m[i][j]);
    // Without an sform the rows are set to zero, so no leftover matrix travels along with a code
    // that says there is none.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            t.srow[i][j] = image.sform_code > 0 ? static_cast<float>(image.sto_xyz.m[i][j]) : 0.0f;
    header.sclSlope = image.scl_slope;
    header.sclInter = image.scl_inter;
}

// The caller must have checked that the bytes hold a whole header of this type. Two copies are
// kept: one in the file's byte order for the library, and one in host order for the checks here.
template <typename Header>
bool parseAs(const unsigned char* bytes, bool swapped, const std::string& path, bool pairName, NiftiHeader& header,
             std::string& error) {
    Header raw;
    std::memcpy(&raw, bytes, sizeof raw);
    Header host = raw;
    if (swapped) swap_nifti_header(&host, header.version);

    const char* singleMagic = header.version == 1 ? "n+1" : "n+2";
    const char* pairMagic = header.version == 1 ? "ni1" : "ni2";
    // The magic sits at byte 344 in a NIfTI-1 header and at byte 4 in a NIfTI-2 one. Being
    // characters, it is the same in either byte order. The comparisons take in the closing zero,
    // so longer text that merely begins alike does not match.
    const char* magic = reinterpret_cast<const char*>(bytes) + (header.version == 1 ? 344 : 4);
    if (std::memcmp(magic, singleMagic, 4) == 0) {
        header.pair = false;
    } else if (std::memcmp(magic, pairMagic, 4) == 0) {
        header.pair = true;
    } else {
        error = path + " is not a NIfTI file (no NIfTI magic)";
        return false;
    }
    // Magic and name must agree, because the name decides which file the values are read from.
    if (header.pair && !pairName) {
        error = path + " is the header of a .hdr/.img pair; name it .hdr, with its values in the .img beside it";
        return false;
    }
    if (!header.pair && pairName) {
        error = path + " holds a single-file NIfTI header; name it .nii";
        return false;
    }

    // A single file has four extension bytes after its header, which makes the minimum 352 for
    // NIfTI-1 and 544 for NIfTI-2.
    const std::uint64_t minimum = header.pair ? 0 : header.headerSize + 4;
    RawFields fields;
    fieldsOf(host, minimum, fields);
    // The library quietly lengthens an axis of length 0 to 1, and prints a line for an unknown
    // datatype: both are refused here first, so that nothing is invented and nothing printed.
    bool valid = fields.dim[0] >= 1 && fields.dim[0] <= 7 && nifti_is_valid_datatype(fields.datatype);
    // Only the axes in use count: with dim[0] of 3, a zero in dim[4] is accepted but a zero in
    // dim[3] is not.
    for (int i = 1; valid && i <= fields.dim[0]; ++i) valid = fields.dim[i] >= 1;
    if (valid) {
        // The library gets the offset as it will be used; swapped back so that it still sees the
        // file's byte order and reports it.
        setOffset(host, fields.offset);
        raw = host;
        if (swapped) swap_nifti_header(&raw, header.version);
        valid = looksGood(host);
    }
    // Null stands both for a failed check above and for a header the library itself turned down,
    // so one message covers the two.
    std::unique_ptr<nifti_image, ImageDeleter> image(valid ? imageOf(raw, path.c_str()) : nullptr);
    if (!image) {
        error = path + " has an invalid NIfTI header (dimensions or datatype)";
        return false;
    }
    copyImage(*image, header);
    // These come from the header and not from the image, which may hold changed values, such as a
    // time step of 0 turned into 1.
    header.dataOffset = fields.offset;
    header.timeStep = fields.timeStep;
    header.storedSlope = fields.slope;
    header.storedInter = fields.inter;
    // A bad offset is no failure: parsing succeeds, and the caller finds the note beside the
    // replaced offset.
    if (!fields.offsetUsable) {
        header.offsetNote =
            header.pair ? path + ": vox_offset " + fields.offsetText +
                              " is not a valid data offset; the values are read from the start of the data file"
                        : path + ": vox_offset " + fields.offsetText + " is not a valid data offset for a single file (" +
                              std::to_string(minimum) + " at the least); the values are read from byte " +
                              std::to_string(minimum);
    }
    return true;
}

}  // namespace

int niftiHeaderVersion(const unsigned char* bytes, std::size_t size) {
    if (size < 4) return 0;
    // Host order is tried first. A size field that matches neither header size in either order
    // means the file is not NIfTI.
    for (bool swapped : {false, true}) {
        const std::int32_t sizeOfHeader = sizeField(bytes, swapped);
        if (sizeOfHeader == static_cast<std::int32_t>(kNifti1HeaderSize)) return 1;
        if (sizeOfHeader == static_cast<std::int32_t>(kNifti2HeaderSize)) return 2;
    }
    return 0;
}

bool parseNiftiHeader(const unsigned char* bytes, std::size_t size, const std::string& path, bool pairName,
                      NiftiHeader& header, std::string& error) {
    quietLibrary();
    // Starts from the defaults, so nothing of an earlier file remains. After a failure the header
    // may be partly filled.
    header = NiftiHeader{};
    if (size < 4) {
        error = path + " is not a NIfTI file (too short for a header)";
        return false;
    }
    header.version = niftiHeaderVersion(bytes, size);
    if (header.version == 0) {
        error = path + " is not a NIfTI file";
        return false;
    }
    header.headerSize = header.version == 1 ? kNifti1HeaderSize : kNifti2HeaderSize;
    // The first four bytes were enough to tell the version; the copy into the struct needs all 348
    // or 540.
    if (size < header.headerSize) {
        error = path + " is not a NIfTI file (too short for a header)";
        return false;
    }
    // The version is known by now, so a size field that does not read as this size in host order
    // must be in the other order.
    const bool swapped = sizeField(bytes, false) != static_cast<std::int32_t>(header.headerSize);
    return header.version == 1 ? parseAs<nifti_1_header>(bytes, swapped, path, pairName, header, error)
                               : parseAs<nifti_2_header>(bytes, swapped, path, pairName, header, error);
}

void swapNiftiValues(const NiftiHeader& header, void* values, std::size_t count) {
    if (header.swapSize <= 1 || count == 0) return;
    // Counts swap units and not values: 100 complex64 values are 200 units of 4 bytes. Swapping
    // all 8 bytes at once would also exchange the real and imaginary parts.
    const std::size_t units = count * static_cast<std::size_t>(header.bytesPerValue) /
                              static_cast<std::size_t>(header.swapSize);
    nifti_swap_Nbytes(static_cast<std::int64_t>(units), header.swapSize, values);
}
