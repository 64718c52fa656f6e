// Loading 4-D NIfTI files as VTCs: datatypes, byte orders, the voxel-major reorder, geometry and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "nifti/tests/nifti_fixture.h"
#include "nifti/tests/vtc_fixture.h"
#include "nifti/vtc_volume.h"
#include "nifti/vtc_loader.h"
#include "platform/worker_set.h"

namespace {

// One row of the datatype table below. The NIfTI code, its bits per value and the C++ type inside
// fill must agree. Nothing here checks that, and a mismatched row would write a file whose header
// misdescribes its bytes.
struct DatatypeCase {
    // Used both in the file name and as the gtest case suffix, so it must be unique in the table
    // and hold just letters, digits and underscores.
    const char* name;
    std::int16_t datatype;
    std::int16_t bitpix;
    bool bigEndian;
    int offset;  // added to every position code; negative for signed types
    // Points at an instance of fillWith, which carries the element type that a plain struct of
    // values cannot.
    void (*fill)(NiftiFixture&, int offset);
};

// Turns a C++ type into a plain function pointer, so that a table row can choose the type at run
// time. The offset must keep the position codes within T.
template <typename T>
void fillWith(NiftiFixture& f, int offset) {
    f.setValues(positionValues<T>(offset));
}

class LoadsEveryDatatype : public ::testing::TestWithParam<DatatypeCase> {};

// Writes the same position codes in the row's type and byte order, loads the file, and expects the
// codes back as int16 with the offset still added. A wrong axis order or a missed byte swap shows
// up as a wrong code at a named position.
TEST_P(LoadsEveryDatatype, AsInt16InVoxelMajorOrder) {
    const DatatypeCase& c = GetParam();
    NiftiFixture f = smallFixture(c.datatype, c.bitpix);
    f.bigEndian = c.bigEndian;
    c.fill(f, c.offset);
    const std::string path = pathFor(std::string("dt_") + c.name + ".nii");
    writeFileBytes(path, f.bytes());

    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    EXPECT_EQ(v.nx, 3);
    EXPECT_EQ(v.ny, 2);
    EXPECT_EQ(v.nz, 2);
    EXPECT_EQ(v.nt, 4);
    // Fatal on purpose: the loop below indexes the vector without bounds checks, so the size 3 * 2
    // * 2 * 4 = 48 has to hold first.
    ASSERT_EQ(v.values.size(), 48u);
    // Values are looked up through vtcIndex, so this checks the loader and the index function
    // against each other. The raw memory order is spelled out in the test of inflating threads
    // further down.
    for (int t = 0; t < 4; ++t)
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    ASSERT_EQ(v.values[vtcIndex(v, x, y, z, t)], positionCode(x, y, z, t) + c.offset)
                        << "x " << x << " y " << y << " z " << z << " t " << t;
}

// The offsets push the codes towards the edges of their types: uint8 from 200 passes 127, int32
// and float32 start at -32768, and float32_big from 32720 has room for 47 more before 32767. In
// uint16_big, 1000 is 0x03E8; read without a swap it would be 0xE803, or 59395.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, LoadsEveryDatatype,
    ::testing::Values(DatatypeCase{"int16", 4, 16, false, -20, fillWith<std::int16_t>},
                      DatatypeCase{"int16_big", 4, 16, true, -300, fillWith<std::int16_t>},
                      DatatypeCase{"uint8", 2, 8, false, 200, fillWith<std::uint8_t>},
                      DatatypeCase{"int8", 256, 8, false, -100, fillWith<std::int8_t>},
                      DatatypeCase{"uint16", 512, 16, false, 32000, fillWith<std::uint16_t>},
                      DatatypeCase{"uint16_big", 512, 16, true, 1000, fillWith<std::uint16_t>},
                      DatatypeCase{"int32", 8, 32, false, -32768, fillWith<std::int32_t>},
                      DatatypeCase{"int32_big", 8, 32, true, 32700, fillWith<std::int32_t>},
                      DatatypeCase{"uint32", 768, 32, false, 7, fillWith<std::uint32_t>},
                      DatatypeCase{"int64", 1024, 64, false, -5000, fillWith<std::int64_t>},
                      DatatypeCase{"uint64", 1280, 64, true, 9, fillWith<std::uint64_t>},
                      DatatypeCase{"float32", 16, 32, false, -32768, fillWith<float>},
                      DatatypeCase{"float32_big", 16, 32, true, 32720, fillWith<float>},
                      DatatypeCase{"float64", 64, 64, false, -7, fillWith<double>},
                      DatatypeCase{"float64_big", 64, 64, true, 11, fillWith<double>}),
    [](const ::testing::TestParamInfo<DatatypeCase>& info) { return std::string(info.param.name); });

// Real data are accepted when each value is whole and fits int16. The bounds -32768 and 32767
// belong to the range, and a negative zero becomes an ordinary 0, since int16 has no signed zero.
TEST(VtcLoader, TakesNegativeZeroAndTheInt16ExtremesFromRealData) {
    NiftiFixture f = smallFixture(16, 32);
    std::vector<float> values(48, 5.0f);
    values[0] = -0.0f;
    values[1] = -32768.0f;
    // Index 47 is the last of the 48 values: 12 * 3 + 6 * 1 + 3 * 1 + 2, so x 2, y 1, z 1, t 3.
    values[47] = 32767.0f;
    f.setValues(values);
    const std::string path = pathFor("float_extremes.nii");
    writeFileBytes(path, f.bytes());
    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    EXPECT_EQ(v.values[vtcIndex(v, 0, 0, 0, 0)], 0);
    EXPECT_EQ(v.values[vtcIndex(v, 1, 0, 0, 0)], -32768);
    EXPECT_EQ(v.values[vtcIndex(v, 2, 1, 1, 3)], 32767);
}

TEST(VtcLoader, SkipsExtensionsUpToTheDataOffset) {
    NiftiFixture f = smallFixture(4, 16);
    // Without extensions the values of a single-file NIfTI-1 start at byte 352, after a 348-byte
    // header and 4 extension bytes. Here 128 bytes of filler lie between that point and the
    // values.
    f.voxOffset = 480;
    f.setValues(positionValues<std::int16_t>(0));
    std::vector<unsigned char> bytes = f.bytes();
    bytes[348] = 1;  // an extension follows
    // A loader that ignored the offset would take the first value from two 0x7f bytes and return
    // 32639 instead of 0.
    for (std::size_t i = 352; i < 480; ++i) bytes[i] = 0x7f;  // which must not be read as values
    const std::string path = pathFor("extension.nii");
    writeFileBytes(path, bytes);
    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    EXPECT_EQ(v.values[vtcIndex(v, 0, 0, 0, 0)], 0);
    EXPECT_EQ(v.values[vtcIndex(v, 1, 1, 1, 2)], positionCode(1, 1, 1, 2));
}

// Big files are read in blocks of volumes; sizes here make several blocks and partial tiles.
struct LargeCase {
    // Part of the file name and of the gtest case name, so the same limits on characters and
    // uniqueness apply as in DatatypeCase.
    const char* name;
    std::int16_t datatype;
    int nx, ny, nz, nt;
};

class ReordersLargeFiles : public ::testing::TestWithParam<LargeCase> {};

// A repeatable, noisy int16 for each file index, so the expected value can be computed again
// instead of being stored. The low 16 bits of the hash, 0..65535, are shifted down to
// -32768..32767: index 0 gives -32768, index 1 gives 0x45DF - 32768 = -14881. Neighbours are
// unrelated, so a misplaced tile or block is unlikely to pass unnoticed.
std::int16_t scrambled(std::size_t fileIndex) {
    std::uint32_t h = static_cast<std::uint32_t>(fileIndex) * 2654435761u;
    h ^= h >> 15;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(h & 0xFFFF) - 32768);
}

// Holds the reports of the latest loadOnWorkers call, which clears it first. A test must look at
// it, or copy it, before the next load.
std::vector<double> progressSeen;
void recordProgress(double fraction) { progressSeen.push_back(fraction); }

// A load on `workers` workers (0: the caller alone), its progress recorded.
bool loadOnWorkers(const std::string& path, int workers, int inflaters, VtcVolume& v, std::string& error) {
    // Value-initialised because endWorkerSet below runs even when no worker was started. The set
    // must also outlive the load, as the options carry a pointer to it.
    WorkerSet set{};
    if (workers > 0) startWorkerSet(set, workers);
    VtcLoadOptions options;
    options.workers = workers > 0 ? &set : nullptr;
    options.inflaters = inflaters;
    progressSeen.clear();
    const bool loaded = loadNiftiVtc(path, v, error, recordProgress, options);
    // Comes before the return on success and failure alike, since the set is a local that is about
    // to go out of scope.
    endWorkerSet(set);
    return loaded;
}

// Writes one file of scrambled values and loads it with several worker counts. The result must not
// depend on how the blocks and tiles were shared out, so each load is compared with the same
// scrambled sequence.
TEST_P(ReordersLargeFiles, AcrossBlocksAndReportsProgress) {
    const LargeCase& c = GetParam();
    NiftiFixture f;
    const std::int16_t dims[8] = {4, static_cast<std::int16_t>(c.nx), static_cast<std::int16_t>(c.ny),
                                  static_cast<std::int16_t>(c.nz), static_cast<std::int16_t>(c.nt), 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    f.datatype = c.datatype;
    // The cast on the first factor makes the whole product run in size_t rather than int.
    const std::size_t count = static_cast<std::size_t>(c.nx) * c.ny * c.nz * c.nt;
    // Datatype 4 relies on the bits per value that the fixture starts with; the float32 branch has
    // to set its own.
    if (c.datatype == 4) {
        std::vector<std::int16_t> values(count);
        for (std::size_t i = 0; i < count; ++i) values[i] = scrambled(i);
        f.setValues(values);
    } else {
        f.bitpix = 32;
        std::vector<float> values(count);
        // A float holds each int16 exactly, so the float file expects the very same numbers as the
        // int16 one.
        for (std::size_t i = 0; i < count; ++i) values[i] = scrambled(i);
        f.setValues(values);
    }
    const std::string path = pathFor(std::string("large_") + c.name + ".nii");
    writeFileBytes(path, f.bytes());
    // The expectations come from scrambled() and the grid from c, so the fixture's copy of the
    // data is not needed again.
    f.values.clear();

    // The caller alone, and workers that read the next block while the others lay the last one out.
    for (int workers : {0, 1, 2, 3, 8}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        VtcVolume v;
        std::string error;
        ASSERT_TRUE(loadOnWorkers(path, workers, 0, v, error)) << error;
        ASSERT_EQ(v.values.size(), count);
        // Counts in file order, x fastest and t slowest, in step with the nested loops. It
        // therefore equals the index i that the value was made from.
        std::size_t fileIndex = 0;
        // A plain comparison keeps assertion work out of a loop over millions of values, and FAIL
        // leaves the test at the first wrong one instead of reporting each.
        for (int t = 0; t < c.nt; ++t)
            for (int z = 0; z < c.nz; ++z)
                for (int y = 0; y < c.ny; ++y)
                    for (int x = 0; x < c.nx; ++x, ++fileIndex)
                        if (v.values[vtcIndex(v, x, y, z, t)] != scrambled(fileIndex))
                            FAIL() << "x " << x << " y " << y << " z " << z << " t " << t;
        // Fatal, because front() and back() are undefined on an empty vector. The reports must
        // start at 0, rise strictly, with no value repeated, and end at exactly 1.
        ASSERT_GE(progressSeen.size(), 3u);  // a start, at least two blocks
        EXPECT_EQ(progressSeen.front(), 0.0);
        EXPECT_EQ(progressSeen.back(), 1.0);
        for (std::size_t i = 1; i < progressSeen.size(); ++i) EXPECT_GT(progressSeen[i], progressSeen[i - 1]);
    }
    // These files run to tens of megabytes. A fatal failure above returns before this point and
    // leaves the file in place.
    std::remove(path.c_str());
}

// The number of inflating threads must change neither the values nor the progress reports. One
// worker count serves throughout, so the inflaters are the one thing that varies.
TEST(VtcLoader, LoadsACompressedFileAlikeOnAnyNumberOfInflatingThreads) {
    NiftiFixture f;
    const std::int16_t dims[8] = {4, 40, 40, 20, 60, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    const std::size_t count = std::size_t(40) * 40 * 20 * 60;
    std::vector<std::int16_t> values(count);
    // One volume has 40 * 40 * 20 = 32000 voxels, so the first term is a ramp from 0 to 4571 that
    // is the same in each volume. The low three bits of scrambled(i) add 0..7, which makes volumes
    // differ, so a swap of two volumes can be noticed. The largest possible sum, 4578, fits int16.
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int16_t>(i % 32000 / 7 + (scrambled(i) & 7));
    f.setValues(values);
    const std::string path = pathFor("inflaters.nii.gz");
    writeGzipBytes(path, f.bytes());
    // The reports of the run with one inflating thread, the reference for the others. That run
    // must stay first in the list below, or the earlier runs would be compared with an empty
    // vector.
    std::vector<double> firstProgress;
    for (const int inflaters : {1, 2, 8, 0}) {
        SCOPED_TRACE(std::to_string(inflaters) + " inflating threads");
        VtcVolume v;
        std::string error;
        ASSERT_TRUE(loadOnWorkers(path, 4, inflaters, v, error)) << error;
        ASSERT_EQ(v.values.size(), count);
        // Each voxel's series holds its values of every volume in turn.
        const std::size_t voxels = count / 60;
        // Spells out the memory layout without vtcIndex: a voxel's 60 time points lie side by
        // side, and voxels follow in file order. Voxel 1 at t 2 sits at 1 * 60 + 2 = 62 in memory
        // and comes from 2 * 32000 + 1 = 64001 in the file.
        for (std::size_t voxel = 0; voxel < voxels; ++voxel)
            for (std::size_t t = 0; t < 60; ++t)
                if (v.values[voxel * 60 + t] != values[t * voxels + voxel]) FAIL() << "voxel " << voxel << " t " << t;
        if (inflaters == 1) firstProgress = progressSeen;
        EXPECT_EQ(progressSeen, firstProgress);
    }
}

// The odd grid has 61 * 67 * 33 * 130 = 17533230 values, or 35066460 bytes, just over one 32 MiB
// block of 33554432, so a short second block follows. The float32 case takes 69120000 bytes, more
// than two blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, ReordersLargeFiles,
                         ::testing::Values(LargeCase{"int16_odd_grid", 4, 61, 67, 33, 130},
                                           LargeCase{"float32_many_volumes", 16, 48, 40, 20, 450}),
                         [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

// Later blocks are read while earlier ones are laid out: a fault there must still end the load.
TEST(VtcLoader, RefusesAFaultInALaterBlock) {
    NiftiFixture f;
    const std::int16_t dims[8] = {4, 64, 64, 32, 300, 1, 1, 1};  // 128 volumes to a block of 32 MiB
    std::copy(dims, dims + 8, f.dim);
    const std::size_t voxels = 64 * 64 * 32;
    std::vector<std::int16_t> values(voxels * 300);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int16_t>(i % 251);
    f.setValues(values);  // compressed less than the most deflate can, so that the stream is read
    // A volume is 2 * 131072 bytes, and 30 of the 300 are cut off. The stream stops after volume
    // 269, while the third block covers volumes 256 to 299.
    f.truncateBy = 2 * voxels * 30;  // the stream ends inside the third block
    const std::string packed = pathFor("short_stream.nii.gz");
    writeGzipBytes(packed, f.bytes());
    VtcVolume v;
    std::string error;
    EXPECT_FALSE(loadNiftiVtc(packed, v, error));
    const std::size_t end = 352 + 2 * voxels * 300;
    EXPECT_EQ(error, packed + " ends before its data do (its compressed data hold " +
                         std::to_string(end - 2 * voxels * 30) + " bytes; the values end at byte " +
                         std::to_string(end) + ")");

    // Starts from a copy of the fixture above, so the truncation, datatype, bits and volume count
    // all have to be set anew. What remains is a complete file with a single bad value.
    NiftiFixture g = f;
    g.truncateBy = 0;
    g.datatype = 16;
    g.bitpix = 32;
    g.dim[4] = 130;  // 64 volumes to a block
    std::vector<float> reals(voxels * 130, 3.0f);
    // With 64 volumes to a block, volume 129 is the last one of a short third block, so two good
    // blocks come before the fault.
    reals[voxels * 129 + 64 * 64 * 5 + 64 * 2 + 1] = 0.5f;  // x 1, y 2, z 5, t 129
    g.setValues(reals);
    const std::string fraction = pathFor("late_fraction.nii");
    writeFileBytes(fraction, g.bytes());
    // Runs both faults with the caller alone and with workers, and expects the same message for
    // the same file either way.
    for (int workers : {0, 3}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        WorkerSet set{};
        if (workers > 0) startWorkerSet(set, workers);
        VtcLoadOptions options;
        options.workers = workers > 0 ? &set : nullptr;
        EXPECT_FALSE(loadNiftiVtc(fraction, v, error, nullptr, options));
        EXPECT_EQ(error, fraction + ": float32 value 0.5 at (x 1, y 2, z 5, t 129) is not a whole number; the "
                                    "plug-in takes whole numbers in the int16 range (--round rounds every value to the "
                                    "nearest)");
        // v has been through failed loads alone, so it must still be empty: no partly filled
        // values may reach the caller.
        EXPECT_TRUE(v.values.empty());
        // Uses the same worker set right after a failed load, so a fault must leave the workers
        // fit for another job. The exact match also shows that the new message replaces the old
        // one in error.
        EXPECT_FALSE(loadNiftiVtc(packed, v, error, nullptr, options));
        EXPECT_EQ(error, packed + " ends before its data do (its compressed data hold " +
                             std::to_string(end - 2 * voxels * 30) + " bytes; the values end at byte " +
                             std::to_string(end) + ")");
        endWorkerSet(set);
    }
}

// Gives the file a qform and an sform that disagree, in both offsets and axes, so the checks show
// that the sform rows become the matrix while the qform fields are still carried along.
TEST(VtcLoader, CopiesTheGeometryAndNamesTheSourceAfterTheFile) {
    NiftiFixture f = smallFixture(4, 16);
    f.setValues(positionValues<std::int16_t>(0));
    // In NIfTI-1 pixdim[0] holds qfac, the sign of the z axis in the qform, and not a size. It
    // comes back as v.qfac.
    f.pixdim[0] = -1;
    f.pixdim[1] = 2.5f;
    f.pixdim[2] = 3.0f;
    f.pixdim[3] = 3.5f;
    f.pixdim[4] = 1500.0f;
    f.xyztUnits = 2 | 16;  // mm, milliseconds
    f.qformCode = 1;
    f.sformCode = 4;
    f.quatern[0] = 0.0f;
    f.quatern[1] = 0.0f;
    f.quatern[2] = 1.0f;
    f.qoffset[0] = 10;
    f.qoffset[1] = -20;
    f.qoffset[2] = 30;
    const float rows[3][4] = {{-2.5f, 0, 0, 90}, {0, 3, 0.5f, -126}, {0, 0, 3.5f, -72}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) f.srow[i][j] = rows[i][j];
    const std::string path = pathFor("Run-01.bold.NII");  // the ending in any case
    writeFileBytes(path, f.bytes());

    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    EXPECT_TRUE(v.fromFile);
    // Just the final ending is removed; the inner dot of the name stays.
    EXPECT_EQ(v.sourceName, "Run-01.bold");
    EXPECT_EQ(bitsOf(v.voxelSize[0]), bitsOf(2.5f));
    EXPECT_EQ(bitsOf(v.voxelSize[1]), bitsOf(3.0f));
    EXPECT_EQ(bitsOf(v.voxelSize[2]), bitsOf(3.5f));
    // The header gives 1500 in milliseconds, and the loader turns that into 1.5 seconds.
    EXPECT_EQ(bitsOf(v.repetitionTime), bitsOf(1.5f));
    EXPECT_EQ(v.qformCode, 1);
    EXPECT_EQ(v.sformCode, 4);
    EXPECT_EQ(bitsOf(v.quatern[2]), bitsOf(1.0f));
    EXPECT_EQ(bitsOf(v.qoffset[1]), bitsOf(-20.0f));
    EXPECT_EQ(bitsOf(v.qfac), bitsOf(-1.0f));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(bitsOf(v.sform[i][j]), bitsOf(rows[i][j])) << i << "," << j;
    // The file stores three rows of the matrix; the loader has to supply the bottom row 0 0 0 1.
    EXPECT_EQ(bitsOf(v.sform[3][3]), bitsOf(1.0f));
}

TEST(VtcLoader, TakesTheQformAsTheMatrixWhenThereIsNoSform) {
    NiftiFixture f = smallFixture(4, 16);
    f.setValues(positionValues<std::int16_t>(0));
    f.pixdim[0] = -1;  // qfac -1 turns the z axis round
    f.pixdim[1] = 2;
    f.pixdim[2] = 3;
    f.pixdim[3] = 4;
    f.qformCode = 2;
    // The three stored numbers are b, c and d of a unit quaternion, with a derived from them. For
    // d = 1 the rotation is diag(-1, -1, 1). Scaled by 2, 3 and 4, with qfac flipping z, it gives
    // the diagonal -2, -3, -4 expected below.
    f.quatern[2] = 1.0f;  // 180 degrees about z: x and y change sign
    f.qoffset[0] = 5;
    f.qoffset[1] = 6;
    f.qoffset[2] = 7;
    const std::string path = pathFor("qform_only.nii");
    writeFileBytes(path, f.bytes());
    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    const float expected[4][4] = {{-2, 0, 0, 5}, {0, -3, 0, 6}, {0, 0, -4, 7}, {0, 0, 0, 1}};
    // Compared by value, not through bitsOf as in the test above, so a negative zero from the
    // matrix arithmetic still equals 0.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(v.sform[i][j], expected[i][j]) << i << "," << j;
    // The matrix is filled although the code stays 0. A reader of VtcVolume must not take code 0
    // to mean that sform is empty.
    EXPECT_EQ(v.sformCode, 0);
    EXPECT_EQ(v.qformCode, 2);
}

// Combines gzip, big-endian order and an unsigned type in one file. The source name loses the
// whole double ending .nii.gz, not just .gz.
TEST(VtcLoader, ReadsCompressedFilesLikeUncompressedOnes) {
    NiftiFixture f = smallFixture(512, 16);
    f.bigEndian = true;
    f.setValues(positionValues<std::uint16_t>(500));
    const std::string path = pathFor("packed.nii.gz");
    writeGzipBytes(path, f.bytes());
    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    EXPECT_EQ(v.sourceName, "packed");
    ASSERT_EQ(v.values.size(), 48u);
    EXPECT_EQ(v.values[vtcIndex(v, 2, 1, 1, 3)], positionCode(2, 1, 1, 3) + 500);
    EXPECT_EQ(v.values[vtcIndex(v, 1, 0, 1, 0)], positionCode(1, 0, 1, 0) + 500);
}

// Files shipped with Debian's python3-nibabel; their contents as nibabel reads them (unscaled).
const char* const kNibabelData = "/usr/lib/python3/dist-packages/nibabel/tests/data/";

// Adds up one volume by stepping nt values from voxel to voxel, so it depends on the voxel-major
// layout. The sum is 64-bit because a grid such as 128 x 96 x 24 could reach 294912 * 32767, far
// beyond a 32-bit int.
long long volumeSum(const VtcVolume& v, int t) {
    long long sum = 0;
    for (std::size_t voxel = 0; voxel < static_cast<std::size_t>(v.nx) * v.ny * v.nz; ++voxel)
        sum += v.values[voxel * v.nt + t];
    return sum;
}

TEST(VtcLoader, ReadsARealFunctionalFileAsStored) {
    const std::string path = std::string(kNibabelData) + "functional.nii";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    VtcVolume v;
    std::string error;
    VtcLoadOptions stored;
    // Asks for the integers as they stand in the file. The file has a slope and an intercept, and
    // the default options, used in the next test, apply them.
    stored.scaling = false;
    ASSERT_TRUE(loadNiftiVtc(path, v, error, nullptr, stored)) << error;
    EXPECT_EQ(v.nx, 17);
    EXPECT_EQ(v.ny, 21);
    EXPECT_EQ(v.nz, 3);
    EXPECT_EQ(v.nt, 20);
    EXPECT_EQ(v.sourceName, "functional");
    const std::int16_t first[4] = {11980, 12452, 12192, 11874};
    for (int t = 0; t < 4; ++t) EXPECT_EQ(v.values[vtcIndex(v, 0, 0, 0, t)], first[t]);
    // The last voxel of the 17 x 21 x 3 grid. Together with the first voxel it pins both ends of
    // the layout, and the volume sums below cover what lies between.
    const std::int16_t corner[5] = {558, 362, -451, -535, 177};
    for (int t = 0; t < 5; ++t) EXPECT_EQ(v.values[vtcIndex(v, 16, 20, 2, t)], corner[t]);
    EXPECT_EQ(v.values[vtcIndex(v, 5, 7, 1, 19)], 9957);
    EXPECT_EQ(volumeSum(v, 0), 7463909);
    EXPECT_EQ(volumeSum(v, 19), 7521274);
    EXPECT_EQ(bitsOf(v.voxelSize[2]), bitsOf(8.0f));
    EXPECT_EQ(bitsOf(v.repetitionTime), bitsOf(2.0f));
    EXPECT_EQ(v.sformCode, 2);
    EXPECT_EQ(v.qformCode, 2);
    EXPECT_EQ(bitsOf(v.qfac), bitsOf(-1.0f));
    const float rows[3][4] = {{-4, 0, 0, 32}, {0, 4, 0, -40}, {0, 0, 8, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(v.sform[i][j], rows[i][j]) << i << "," << j;
}

// The same file's physical values, scl_slope 0.07540697 and scl_inter 3100.7617 applied and rounded
// half to even, as numpy gives them (numpy.rint(stored * slope + intercept) in float64).
TEST(VtcLoader, ReadsARealFunctionalFileAsItsPhysicalValues) {
    const std::string path = std::string(kNibabelData) + "functional.nii";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    VtcVolume v;
    VtcLoadReport report;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error, nullptr, VtcLoadOptions(), &report)) << error;
    // The first stored value, 11980, gives 11980 * 0.07540697 + 3100.7617 = 4004.14, hence 4004.
    const std::int16_t first[4] = {4004, 4040, 4020, 3996};
    for (int t = 0; t < 4; ++t) EXPECT_EQ(v.values[vtcIndex(v, 0, 0, 0, t)], first[t]);
    const std::int16_t corner[5] = {3143, 3128, 3067, 3060, 3114};
    for (int t = 0; t < 5; ++t) EXPECT_EQ(v.values[vtcIndex(v, 16, 20, 2, t)], corner[t]);
    EXPECT_EQ(v.values[vtcIndex(v, 5, 7, 1, 19)], 3852);
    EXPECT_EQ(volumeSum(v, 0), 3883762);
    EXPECT_EQ(volumeSum(v, 19), 3888087);
    EXPECT_TRUE(report.scaled);
    EXPECT_TRUE(report.scalingApplied);
    // The header stores both numbers as float32, so the expected doubles are widened from float
    // literals. The double literal 0.07540697 would not compare equal.
    EXPECT_EQ(report.slope, static_cast<double>(0.07540697f));
    EXPECT_EQ(report.intercept, static_cast<double>(3100.7617f));
    // This equals the full count, 17 * 21 * 3 * 20 = 21420, so in this file not one scaled value
    // was already whole.
    EXPECT_EQ(report.roundedValues, 21420u);  // every value but those whose scaled value is whole
}

TEST(VtcLoader, ReadsARealCompressedFile) {
    const std::string path = std::string(kNibabelData) + "example4d.nii.gz";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    VtcVolume v;
    std::string error;
    ASSERT_TRUE(loadNiftiVtc(path, v, error)) << error;
    EXPECT_EQ(v.nx, 128);
    EXPECT_EQ(v.ny, 96);
    EXPECT_EQ(v.nz, 24);
    EXPECT_EQ(v.nt, 2);
    EXPECT_EQ(v.sourceName, "example4d");
    EXPECT_EQ(v.values[vtcIndex(v, 64, 48, 12, 0)], 265);
    EXPECT_EQ(v.values[vtcIndex(v, 64, 48, 12, 1)], 266);
    EXPECT_EQ(v.values[vtcIndex(v, 60, 50, 10, 1)], 444);
    EXPECT_EQ(v.values[vtcIndex(v, 64, 49, 0, 0)], 1162);
    EXPECT_EQ(volumeSum(v, 0), 50994397);
    EXPECT_EQ(volumeSum(v, 1), 50990959);
    // Seconds need no conversion, so the number is kept as it stands, however long it is for a
    // repetition time; compare the 1500 milliseconds above.
    EXPECT_EQ(bitsOf(v.repetitionTime), bitsOf(2000.0f));  // the file says seconds
    EXPECT_EQ(v.sformCode, 1);
}

// Refusals: each names the file and the problem, and leaves the output untouched.
struct RefusalCase {
    // Becomes the gtest case name, so it must be unique and free of spaces and punctuation. The
    // file name is kept separately because its ending is part of what some cases test.
    const char* name;
    const char* file;
    // Writes the bad file at the given path. A lambda without captures converts to this pointer;
    // the Missing case leaves its body empty so that no file is created.
    void (*make)(const std::string& path);
    const char* message;  // after the path
};

void writeFixture(const std::string& path, const NiftiFixture& f) { writeFileBytes(path, f.bytes()); }

class RefusesBadFiles : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesBadFiles, WithAMessageNamingTheProblem) {
    const RefusalCase& c = GetParam();
    const std::string path = pathFor(c.file);
    c.make(path);
    VtcVolume v;
    // Marks the output before the load, so that a refusal which clears or half fills v is caught.
    v.nx = 77;
    v.sourceName = "untouched";
    std::string error;
    // Begins after the file has been made, so the captured text covers the load.
    StderrCapture captured;
    EXPECT_FALSE(loadNiftiVtc(path, v, error));
    EXPECT_EQ(captured.text(), "");  // the library prints nothing of its own
    // The message holds an @ where the path belongs, at the start or further in. A message without
    // one makes find return npos, and replace then throws std::out_of_range.
    EXPECT_EQ(error, std::string(c.message).replace(std::string(c.message).find("@"), 1, path));
    EXPECT_EQ(v.nx, 77);
    EXPECT_EQ(v.sourceName, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesBadFiles,
    ::testing::Values(
        RefusalCase{"Missing", "missing.nii", [](const std::string&) {}, "Cannot open @: no such file"},
        RefusalCase{"FractionalFloat", "fraction.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(16, 32);
                        std::vector<float> values(48, 3.0f);
                        values[12 * 2 + 6 * 1 + 1] = 2.5f;  // x 1, y 0, z 1, t 2
                        // Index 31 belongs to voxel 7 and index 40 to voxel 4, so a search in
                        // voxel-major order would meet 0.25 first. The expected message names 2.5,
                        // so the first fault is the first in file order.
                        values[40] = 0.25f;                 // later: not the first
                        f.setValues(values);
                        writeFixture(p, f);
                    },
                    "@: float32 value 2.5 at (x 1, y 0, z 1, t 2) is not a whole number; the plug-in takes whole numbers in "
                    "the int16 range (--round rounds every value to the nearest)"},
        RefusalCase{"Uint16AboveRange", "uint16_high.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(512, 16);
                        std::vector<std::uint16_t> values(48, 1);
                        // Must be refused and not wrapped: cut to 16 signed bits, 40000 would
                        // become -25536. Range errors carry no hint about --round, since rounding
                        // could not help.
                        values[47] = 40000;
                        f.setValues(values);
                        writeFixture(p, f);
                    },
                    "@: uint16 value 40000 at (x 2, y 1, z 1, t 3) is outside the int16 range -32768..32767; the plug-in "
                    "takes whole numbers in the int16 range"},
        RefusalCase{"Int32BelowRange", "int32_low.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(8, 32);
                        f.bigEndian = true;
                        std::vector<std::int32_t> values(48, 1);
                        // One below the lowest int16; narrowed without a check it would turn into
                        // 32767. Index 3 is x 0, y 1, as a row has three values. The file is
                        // big-endian, so the swap has to come before the range check.
                        values[3] = -32769;
                        f.setValues(values);
                        writeFixture(p, f);
                    },
                    "@: int32 value -32769 at (x 0, y 1, z 0, t 0) is outside the int16 range -32768..32767; the plug-in "
                    "takes whole numbers in the int16 range"},
        RefusalCase{"Float32JustAboveRange", "float_high.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(16, 32);
                        std::vector<float> values(48, 1.0f);
                        // The first whole number past the range, and exact in float32. Index 20 =
                        // 12 + 6 + 2 gives t 1, z 1, y 0, x 2.
                        values[20] = 32768.0f;
                        f.setValues(values);
                        writeFixture(p, f);
                    },
                    "@: float32 value 32768 at (x 2, y 0, z 1, t 1) is outside the int16 range -32768..32767; the plug-in "
                    "takes whole numbers in the int16 range"},
        RefusalCase{"Float64NotANumber", "float64_nan.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(64, 64);
                        std::vector<double> values(48, 1.0);
                        // Ordered comparisons with NaN are false, so a test for too low or too
                        // high lets it through; it needs a check and a message of its own.
                        values[5] = std::numeric_limits<double>::quiet_NaN();
                        f.setValues(values);
                        writeFixture(p, f);
                    },
                    "@: float64 value nan at (x 2, y 1, z 0, t 0) is not a number; the plug-in takes whole numbers in the "
                    "int16 range"},
        RefusalCase{"ThreeDimensions", "volume3d.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        // The number of dimensions decides here. The values written are one
                        // volume, 3 * 2 * 2 = 12, so the data match the 3-D header.
                        f.dim[0] = 3;
                        f.setValues(std::vector<std::int16_t>(12, 1));
                        writeFixture(p, f);
                    },
                    "@ is not 4-D (it has 3 dimensions); the plug-in needs x, y, z and time"},
        RefusalCase{"FiveDimensions", "volume5d.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        f.dim[0] = 5;
                        // A fifth dimension longer than 1 doubles the data to 96 values, which are
                        // written in full so that the file is not refused as too short.
                        f.dim[5] = 2;
                        f.setValues(std::vector<std::int16_t>(96, 1));
                        writeFixture(p, f);
                    },
                    "@ has more than four dimensions (dimension 5 is 2 long); the plug-in needs x, y, z and time"},
        RefusalCase{"ComplexData", "complex.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(32, 64);
                        // A complex64 value is two float32, 8 bytes in all, so doubles give the
                        // file its proper length and leave the datatype as the reason to refuse.
                        f.setValues(std::vector<double>(48, 1.0));
                        writeFixture(p, f);
                    },
                    "@: datatype complex64 is not supported; the plug-in takes integer or real data"},
        RefusalCase{"TooManyValues", "huge.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        // The product 2684354560 is beyond a signed 32-bit int, so the count must
                        // be formed in a wider type for the size check and the message to be
                        // right.
                        const std::int16_t dims[8] = {4, 1024, 1024, 64, 40, 1, 1, 1};
                        std::copy(dims, dims + 8, f.dim);
                        writeFixture(p, f);  // the header alone: the size is refused before any data are read
                    },
                    "@ is too large: 1024 x 1024 x 64 x 40 = 2684354560 values, more than the host holds "
                    "(1073741824)"},
        // One value beyond what the host holds (2^30 = 128 * 128 * 64 * 1024), from the header alone.
        RefusalCase{"OneVolumeBeyondTheHost", "host_plus.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        // A volume here has 1048576 values, so 1024 volumes make exactly 2^30 and
                        // volume 1025 goes over: the smallest excess possible on this grid.
                        const std::int16_t dims[8] = {4, 128, 128, 64, 1025, 1, 1, 1};
                        std::copy(dims, dims + 8, f.dim);
                        writeFixture(p, f);
                    },
                    "@ is too large: 128 x 128 x 64 x 1025 = 1074790400 values, more than the host holds "
                    "(1073741824)"},
        // Exactly what the host holds passes the size check; this header-only file then ends early.
        RefusalCase{"AtTheHostsLimit", "host_limit.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        // The limit itself is allowed. The 2^30 values take 2^31 = 2147483648
                        // bytes, one more than a signed 32-bit int holds, so byte counts need a
                        // wider type too.
                        const std::int16_t dims[8] = {4, 128, 128, 64, 1024, 1, 1, 1};
                        std::copy(dims, dims + 8, f.dim);
                        writeFixture(p, f);
                    },
                    "@ ends before its data do (its header describes 2147483648 bytes of values from byte 352; "
                    "the file has 352 bytes)"},
        RefusalCase{"TruncatedData", "truncated.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        f.setValues(std::vector<std::int16_t>(48, 1));
                        // An odd number of bytes, so the cut falls inside a value: 352 + 96 - 3 =
                        // 445. The size in the header is compared with that of the file.
                        f.truncateBy = 3;
                        writeFixture(p, f);
                    },
                    "@ ends before its data do (its header describes 96 bytes of values from byte 352; the file has "
                    "445 bytes)"},
        RefusalCase{"ZeroLengthAxis", "zero_axis.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        // An axis of length 0 counts as a broken header, not as a valid image
                        // without values.
                        f.dim[2] = 0;
                        writeFixture(p, f);
                    },
                    "@ has an invalid NIfTI header (dimensions or datatype)"},
        RefusalCase{"UnknownDatatype", "dt_unknown.nii",
                    [](const std::string& p) {
                        // The bits per value and the data are plausible, so the refusal has to
                        // come from the datatype code.
                        NiftiFixture f = smallFixture(77, 16);
                        f.setValues(std::vector<std::int16_t>(48, 1));
                        writeFixture(p, f);
                    },
                    "@ has an invalid NIfTI header (dimensions or datatype)"},
        RefusalCase{"PlainText", "notes.nii",
                    [](const std::string& p) {
                        // These 47 bytes are also fewer than a header needs, yet the wording
                        // differs from that for the empty file below, so the two cases pin
                        // separate messages.
                        const std::string text = "this is not an image, just a few words of text\n";
                        writeFileBytes(p, std::vector<unsigned char>(text.begin(), text.end()));
                    },
                    "@ is not a NIfTI file"},
        RefusalCase{"EmptyFile", "empty.nii", [](const std::string& p) { writeFileBytes(p, {}); },
                    "@ is not a NIfTI file (too short for a header)"},
        RefusalCase{"NoMagic", "no_magic.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        f.magic = "\0\0\0";
                        f.setValues(std::vector<std::int16_t>(48, 1));
                        writeFixture(p, f);
                    },
                    "@ is not a NIfTI file (no NIfTI magic)"},
        RefusalCase{"HeaderOfAPair", "pair.nii",
                    [](const std::string& p) {
                        NiftiFixture f = smallFixture(4, 16);
                        // NIfTI-1 marks the header of a two-file image with ni1 and a single file
                        // with n+1. The name here ends in .nii, so content and name disagree, and
                        // the message says how to name the pair.
                        f.magic = "ni1";
                        writeFixture(p, f);
                    },
                    "@ is the header of a .hdr/.img pair; name it .hdr, with its values in the .img beside it"},
        RefusalCase{"OtherEnding", "volume.dat",
                    [](const std::string& p) {
                        // The content is a complete image, so the name alone causes the refusal.
                        NiftiFixture f = smallFixture(4, 16);
                        f.setValues(std::vector<std::int16_t>(48, 1));
                        writeFixture(p, f);
                    },
                    "@ is not named .nii, .nii.gz or .hdr/.img; the input must be a NIfTI file"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(VtcLoader, RefusesAVolumeBeyondWhatTheProcessCanAddress) {
    // GTEST_SKIP returns from the test, so in a 64-bit process nothing below runs and no file is
    // written.
    if (sizeof(void*) > 4) GTEST_SKIP() << "only a 32-bit process runs out of addresses";
    NiftiFixture f = smallFixture(4, 16);
    const std::int16_t dims[8] = {4, 1024, 1024, 64, 31, 1, 1, 1};  // 2080374784 values, within int32
    std::copy(dims, dims + 8, f.dim);
    const std::string path = pathFor("beyond_address_space.nii");
    writeFixture(path, f);
    VtcVolume v;
    std::string error;
    EXPECT_FALSE(loadNiftiVtc(path, v, error));
    EXPECT_EQ(error, path + ": not enough memory for its 2080374784 values");
}

TEST(VtcLoader, RefusesACompressedFileWhoseNameDoesNotSaySo) {
    NiftiFixture f = smallFixture(4, 16);
    f.setValues(positionValues<std::int16_t>(0));
    const std::string path = pathFor("secretly_packed.nii");
    // The packed image is itself valid. The loader must notice the compression from the content
    // and refuse, rather than unpack it quietly or call it no NIfTI file.
    writeGzipBytes(path, f.bytes());
    VtcVolume v;
    std::string error;
    EXPECT_FALSE(loadNiftiVtc(path, v, error));
    EXPECT_EQ(error, path + " is gzip-compressed, but its name does not end in .gz");
}

}  // namespace
