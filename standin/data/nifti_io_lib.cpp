// The NIfTI-1 file layer on the field's own library (niftiio with znz for .nii.gz), for native builds.
#include "standin/data/nifti_io.h"

#include <nifti1_io.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "standin/data/nifti_format.h"

// Reads and writes volumes through the nifti1_io library, with a znz stream of its own for the
// values. Opening checks the signature on that stream, has the library parse the same path
// separately, then seeks the stream to the first value; each read goes on from where the last one
// stopped. The swap size found on opening is kept for those reads. Writing shares no state with
// reading: it fills a library image, lends it the caller's values and lets the library write
// header and data.
struct NiftiInput {
    znzFile file = nullptr;
    std::string path;
    std::int32_t bytesPerValue = 0;
    int swapSize = 0;  // > 0 when the file's byte order differs from the host's
};

namespace {

// nifti_image_free also frees the image's data block, so an image that only borrows its data must
// drop the pointer first.
struct ImageDeleter {
    void operator()(nifti_image* image) const { nifti_image_free(image); }
};

// The static initialiser runs on the first call only, so both entry points can call this before
// they use the library.
void quietLibrary() {
    // Failures come back to the caller as texts; the library's own chatter would only duplicate them.
    static const bool quiet = (nifti_set_debug_level(0), true);
    (void)quiet;
}

void copyHeader(const nifti_image& image, NiftiInputHeader& header) {
    for (int i = 0; i < 8; ++i) {
        header.dim[i] = image.dim[i];
        header.pixdim[i] = image.pixdim[i];
    }
    header.datatype = image.datatype;
    header.bytesPerValue = niftiBytesPerValue(image.datatype);
    // The library splits the header's units byte into a space part (low three bits) and a time
    // part (next three). Their OR restores the byte: millimetres 2 and seconds 8 give 10.
    header.xyztUnits = image.xyz_units | image.time_units;
    header.qformCode = image.qform_code;
    header.sformCode = image.sform_code;
    header.quatern[0] = image.quatern_b;
    header.quatern[1] = image.quatern_c;
    header.quatern[2] = image.quatern_d;
    header.qoffset[0] = image.qoffset_x;
    header.qoffset[1] = image.qoffset_y;
    header.qoffset[2] = image.qoffset_z;
    header.qfac = image.qfac;
    // With neither form set, the library fills qto_xyz from the voxel sizes alone, so there is a
    // matrix to copy in that case too.
    const mat44& toWorld = image.sform_code > 0 ? image.sto_xyz : image.qto_xyz;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) header.voxelToWorld[i][j] = toWorld.m[i][j];
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) header.srow[i][j] = image.sform_code > 0 ? image.sto_xyz.m[i][j] : 0.0f;
    }
}

}  // namespace

bool openNiftiInput(const std::string& path, NiftiInput*& input, NiftiInputHeader& header, std::string& error) {
    quietLibrary();
    input = nullptr;
    const bool compressed = hasCompressedName(path);
    if (compressed && !nifti_compiled_with_zlib()) {
        error = niftiCompressionUnavailableError(path);
        return false;
    }
    // Cleared so that the error text cannot pick up a code left by an earlier call.
    errno = 0;
    std::unique_ptr<NiftiInput> opened(new NiftiInput);
    opened->path = path;
    opened->file = znzopen(path.c_str(), "rb", compressed ? 1 : 0);
    if (znz_isnull(opened->file)) {
        error = niftiOpenError(path, errno);
        return false;
    }
    unsigned char first[kNiftiHeaderSize];
    const std::size_t got = znzread(first, 1, sizeof first, opened->file);
    bool swapped = false;
    if (!checkNiftiSignature(first, got, path, swapped, error)) {
        znzclose(opened->file);
        return false;
    }
    // The 0 asks for the header without the values. The library opens the path itself, so the
    // position of the stream above does not move.
    std::unique_ptr<nifti_image, ImageDeleter> image(nifti_image_read(path.c_str(), 0));
    if (!image || image->nifti_type != NIFTI_FTYPE_NIFTI1_1 || image->iname_offset < 0) {
        error = niftiInvalidHeaderError(path);
        znzclose(opened->file);
        return false;
    }
    copyHeader(*image, header);
    opened->bytesPerValue = header.bytesPerValue;
    // The swap unit can be smaller than a value: a complex64 takes 8 bytes but is swapped in units
    // of 4.
    if (image->byteorder != nifti_short_order() && image->swapsize > 1) opened->swapSize = image->swapsize;
    if (znzseek(opened->file, static_cast<znz_off_t>(image->iname_offset), SEEK_SET) < 0) {
        error = niftiTruncatedError(path);
        znzclose(opened->file);
        return false;
    }
    // The unique_ptr frees only the struct, not the stream, which is why the failure paths above
    // close the file themselves.
    input = opened.release();
    return true;
}

bool readNiftiValues(NiftiInput* input, void* buffer, std::size_t count, std::string& error) {
    const std::size_t size = static_cast<std::size_t>(input->bytesPerValue);
    if (znzread(buffer, size, count, input->file) != count) {
        error = niftiTruncatedError(input->path);
        return false;
    }
    if (input->swapSize > 0) {
        // The count is in swap units, not values: 10 complex64 values are 10 * 8 / 4 = 20 units.
        nifti_swap_Nbytes(count * size / static_cast<std::size_t>(input->swapSize), input->swapSize, buffer);
    }
    return true;
}

void closeNiftiInput(NiftiInput* input) {
    if (!input) return;
    znzclose(input->file);
    delete input;
}

bool writeNiftiFloat3d(const std::string& path, const NiftiOutputHeader& header, const float* values,
                       std::string& error) {
    quietLibrary();
    if (hasCompressedName(path) && !nifti_compiled_with_zlib()) {
        error = niftiCompressionUnavailableError(path);
        return false;
    }
    // Rank 3, with the unused dimensions at 1. The final 0 in the next call leaves the data
    // unallocated.
    const int dims[8] = {3, header.nx, header.ny, header.nz, 1, 1, 1, 1};
    std::unique_ptr<nifti_image, ImageDeleter> image(nifti_make_new_nim(dims, NIFTI_TYPE_FLOAT32, 0));
    if (!image) {
        error = niftiWriteError(path);
        return false;
    }
    image->pixdim[1] = image->dx = header.voxelSize[0];
    image->pixdim[2] = image->dy = header.voxelSize[1];
    image->pixdim[3] = image->dz = header.voxelSize[2];
    image->xyz_units = NIFTI_UNITS_MM;
    image->time_units = NIFTI_UNITS_SEC;
    image->qform_code = header.qformCode;
    image->quatern_b = header.quatern[0];
    image->quatern_c = header.quatern[1];
    image->quatern_d = header.quatern[2];
    image->qoffset_x = header.qoffset[0];
    image->qoffset_y = header.qoffset[1];
    image->qoffset_z = header.qoffset[2];
    image->qfac = header.qfac;
    image->pixdim[0] = header.qfac;
    image->sform_code = header.sformCode;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) image->sto_xyz.m[i][j] = header.srow[i][j];
    }
    // The output header holds three rows; an affine matrix needs 0 0 0 1 as its fourth.
    image->sto_xyz.m[3][0] = image->sto_xyz.m[3][1] = image->sto_xyz.m[3][2] = 0.0f;
    image->sto_xyz.m[3][3] = 1.0f;
    // The 0 skips the check for existing files, so a file of that name is overwritten; the 1 sets
    // the image's byte order to the host's.
    if (nifti_set_filenames(image.get(), path.c_str(), 0, 1) != 0) {
        error = niftiWriteError(path);
        return false;
    }
    // The library writes from the image's data pointer; it never frees what it did not allocate
    // as long as the pointer is taken back before the image is freed.
    image->data = const_cast<float*>(values);
    errno = 0;
    znzFile file = nifti_image_write_hdr_img(image.get(), 3, "wb");  // 1: write data, 2: leave open
    image->data = nullptr;
    if (znz_isnull(file)) {
        error = niftiWriteError(path);
        return false;
    }
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    if (znzclose(file) != 0) {
        error = niftiWriteError(path);
        return false;
    }
    return true;
}
