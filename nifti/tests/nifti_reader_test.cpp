// Reading NIfTI values: single files and pairs under every name, each file opened once, sizes checked
// before anything is allocated, compressed data inflated and checked, only regular files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "nifti/input_file.h"
#include "nifti/nifti_reader.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

std::string pathFor(const std::string& name) { return fixtureFolder() + name; }

NiftiFixture smallFixture(int version) {
    NiftiFixture f;
    f.version = version;
    const std::int64_t dims[8] = {4, 3, 2, 2, 4, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    std::vector<std::int16_t> values(48);
    std::iota(values.begin(), values.end(), std::int16_t(-7));
    f.setValues(values);
    return f;
}

std::vector<std::int16_t> expectedValues() {
    std::vector<std::int16_t> v(48);
    std::iota(v.begin(), v.end(), std::int16_t(-7));
    return v;
}

// Every value of the file through the reader's steps, as the loader takes them.
bool readAll(const std::string& path, std::vector<std::int16_t>& values, std::string& error) {
    NiftiInput* input = nullptr;
    NiftiHeader h;
    if (!openNiftiInput(path, input, h, error)) return false;
    const std::size_t count = static_cast<std::size_t>(h.dim[1] * h.dim[2] * h.dim[3] * h.dim[4]);
    bool ok = startNiftiValues(input, 2 * count, error);
    if (ok) values.assign(count, 0);  // only once the file has been found to hold them
    ok = ok && readNiftiValues(input, values.data(), count, error) && finishNiftiValues(input, error);
    closeNiftiInput(input);
    return ok;
}

std::vector<std::string> opened;
void recordOpen(const std::string& path) { opened.push_back(path); }

// How a case lays its files out: names, the fixture, compression per file.
struct LayoutCase {
    const char* name;
    int version;
    const char* given;      // the name handed to the reader
    const char* header;     // the header's file (for a single file the same)
    const char* data;       // a pair's data file; null for a single file
    bool packHeader, packData;
    std::size_t members;    // gzip members of the compressed file(s)
};

class ReadsEveryLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ReadsEveryLayout, OpeningEachFileOnce) {
    const LayoutCase& c = GetParam();
    NiftiFixture f = smallFixture(c.version);
    f.pair = c.data != nullptr;
    f.bigEndian = c.version == 2;
    const std::vector<unsigned char> header = f.bytes();
    writeFileBytes(pathFor(c.header), c.packHeader ? gzipped(header, c.members) : header);
    if (c.data != nullptr) {
        const std::vector<unsigned char> data = f.imageBytes();
        writeFileBytes(pathFor(c.data), c.packData ? gzipped(data, c.members) : data);
    }
    opened.clear();
    setInputFileObserver(recordOpen);
    std::vector<std::int16_t> values;
    std::string error;
    const bool ok = readAll(pathFor(c.given), values, error);
    setInputFileObserver(nullptr);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(values, expectedValues());
    std::vector<std::string> files{pathFor(c.header)};
    if (c.data != nullptr) files.push_back(pathFor(c.data));
    EXPECT_EQ(opened, files);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReadsEveryLayout,
    ::testing::Values(LayoutCase{"Single", 1, "a.nii", "a.nii", nullptr, false, false, 1},
                      LayoutCase{"SingleCompressed", 1, "b.nii.gz", "b.nii.gz", nullptr, true, false, 1},
                      LayoutCase{"EndingInCapitals", 1, "c.NII.GZ", "c.NII.GZ", nullptr, true, false, 1},
                      LayoutCase{"SeveralMembers", 1, "d.nii.gz", "d.nii.gz", nullptr, true, false, 4},
                      LayoutCase{"StoredUnderGzName", 1, "e.nii.gz", "e.nii.gz", nullptr, false, false, 1},
                      LayoutCase{"Nifti2", 2, "f.nii", "f.nii", nullptr, false, false, 1},
                      LayoutCase{"Nifti2Compressed", 2, "g.nii.gz", "g.nii.gz", nullptr, true, false, 1},
                      LayoutCase{"PairByHeader", 1, "h.hdr", "h.hdr", "h.img", false, false, 1},
                      LayoutCase{"PairByData", 1, "i.img", "i.hdr", "i.img", false, false, 1},
                      LayoutCase{"PairInCapitals", 1, "J.HDR", "J.HDR", "J.IMG", false, false, 1},
                      LayoutCase{"PairCompressed", 1, "k.img.gz", "k.hdr.gz", "k.img.gz", true, true, 2},
                      LayoutCase{"Nifti2Pair", 2, "l.hdr", "l.hdr", "l.img", false, false, 1}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(NiftiReader, TakesOnlyNamesOfSingleFilesAndPairs) {
    for (const char* name : {"a.nii", "a.NII", "a.nii.gz", "a.Nii.Gz", "a.hdr", "a.img.gz", "A.HDR.GZ"})
        EXPECT_TRUE(hasNiftiName(name)) << name;
    for (const char* name : {"a.dat", "a.gz", "a.nii.bz2", "nii", "a.nii.gz.bak", "a.niigz"})
        EXPECT_FALSE(hasNiftiName(name)) << name;
}

// Refusals of the reader, each naming the file at fault; "@" is the fixture folder.
struct ReadRefusal {
    const char* name;
    const char* given;
    void (*make)(const std::string& folder);
    const char* message;
};

class RefusesToRead : public ::testing::TestWithParam<ReadRefusal> {};

TEST_P(RefusesToRead, WithOneLineNamingTheFile) {
    const ReadRefusal& c = GetParam();
    c.make(fixtureFolder());
    std::string given = c.given;
    given.replace(given.find('@'), 1, fixtureFolder());
    std::vector<std::int16_t> values;
    std::string error;
    StderrCapture captured;
    EXPECT_FALSE(readAll(given, values, error));
    EXPECT_EQ(captured.text(), "");
    std::string expected = c.message;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, fixtureFolder());
    EXPECT_EQ(error, expected);
}

void write(const std::string& path, const std::vector<unsigned char>& bytes) { writeFileBytes(path, bytes); }

// A header claiming 32767 x 32767 x 2 x 1 int16 values (8 GiB) in a file of 352 bytes.
NiftiFixture hugeClaim() {
    NiftiFixture f;
    const std::int64_t dims[8] = {4, 32767, 32767, 2, 1, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    return f;
}

// Damages a gzip stream of the small fixture at `offset` from its start (negative: from its end).
std::vector<unsigned char> damagedGzip(long offset, unsigned char value) {
    std::vector<unsigned char> packed = gzipped(smallFixture(1).bytes());
    packed[offset >= 0 ? static_cast<std::size_t>(offset) : packed.size() - static_cast<std::size_t>(-offset)] = value;
    return packed;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusesToRead,
    ::testing::Values(
        ReadRefusal{"Missing", "@missing.nii", [](const std::string&) {}, "Cannot open @missing.nii: no such file"},
        ReadRefusal{"PairWithoutData", "@lonely.hdr",
                    [](const std::string& d) {
                        NiftiFixture f = smallFixture(1);
                        f.pair = true;
                        write(d + "lonely.hdr", f.bytes());
                    },
                    "Cannot open @lonely.img: no such file"},
        ReadRefusal{"PairWithoutHeader", "@orphan.img",
                    [](const std::string& d) { write(d + "orphan.img", smallFixture(1).imageBytes()); },
                    "Cannot open @orphan.hdr: no such file"},
        ReadRefusal{"Folder", "@folder.nii",
                    [](const std::string& d) { std::filesystem::create_directories(d + "folder.nii"); },
                    "@folder.nii is not a regular file (it is a folder)"},
#ifndef _WIN32
        ReadRefusal{"NamedPipe", "@pipe.nii",
                    [](const std::string& d) {
                        std::filesystem::remove(d + "pipe.nii");
                        ASSERT_EQ(mkfifo((d + "pipe.nii").c_str(), 0600), 0);
                    },
                    "@pipe.nii is not a regular file (it is a named pipe)"},
#endif
        ReadRefusal{"HugeClaimInATinyFile", "@huge.nii", [](const std::string& d) { write(d + "huge.nii", hugeClaim().bytes()); },
                    "@huge.nii ends before its data do (its header describes 4294705156 bytes of values from byte "
                    "352; the file has 352 bytes)"},
        ReadRefusal{"HugeClaimCompressed", "@huge.nii.gz",
                    [](const std::string& d) {
                        std::vector<unsigned char> packed = gzipped(hugeClaim().bytes());
                        packed.resize(512, 0);  // trailing zeros, as gzip ignores them: 512 bytes in all
                        write(d + "huge.nii.gz", packed);
                    },
                    "@huge.nii.gz ends before its data do (its header describes 4294705156 bytes of values from byte "
                    "352; 512 compressed bytes hold at most 528384)"},
        ReadRefusal{"OffsetBeyondTheEnd", "@far.nii",
                    [](const std::string& d) {
                        NiftiFixture f = smallFixture(1);
                        std::vector<unsigned char> bytes = f.bytes();
                        f.voxOffset = 4000;  // the header says so; the values stay at 352
                        std::vector<unsigned char> header = f.bytes();
                        std::copy(header.begin(), header.begin() + 348, bytes.begin());
                        write(d + "far.nii", bytes);
                    },
                    "@far.nii ends before its data do (its header describes 96 bytes of values from byte 4000; the "
                    "file has 448 bytes)"},
        ReadRefusal{"CompressedStreamTooShort", "@short.nii.gz",
                    [](const std::string& d) {
                        NiftiFixture f = smallFixture(1);
                        f.truncateBy = 5;
                        write(d + "short.nii.gz", gzipped(f.bytes()));
                    },
                    "@short.nii.gz ends before its data do (its compressed data hold 443 bytes; the values end at byte "
                    "448)"},
        ReadRefusal{"CompressedButNamedNii", "@secret.nii",
                    [](const std::string& d) { write(d + "secret.nii", gzipped(smallFixture(1).bytes())); },
                    "@secret.nii is gzip-compressed, but its name does not end in .gz"},
        ReadRefusal{"ChecksumWrong", "@crc.nii.gz",
                    [](const std::string& d) { write(d + "crc.nii.gz", damagedGzip(-8, 0x5a)); },
                    "@crc.nii.gz: the compressed data are damaged (checksum mismatch)"},
        ReadRefusal{"ReservedBlockType", "@block.nii.gz",
                    [](const std::string& d) { write(d + "block.nii.gz", damagedGzip(10, 0x07)); },
                    "@block.nii.gz: the compressed data are damaged (invalid deflate data)"},
        ReadRefusal{"NotDeflate", "@method.nii.gz",
                    [](const std::string& d) { write(d + "method.nii.gz", damagedGzip(2, 0x07)); },
                    "@method.nii.gz: the compressed data are damaged (not a valid gzip member)"},
        ReadRefusal{"CutShort", "@cut.nii.gz",
                    [](const std::string& d) {
                        std::vector<unsigned char> packed = gzipped(smallFixture(1).bytes());
                        packed.resize(packed.size() / 2);
                        write(d + "cut.nii.gz", packed);
                    },
                    "@cut.nii.gz: the compressed data are damaged (the file ends inside them)"},
        ReadRefusal{"DamagedRatherThanNotNifti", "@text.nii.gz",
                    [](const std::string& d) {
                        // Text inflates cleanly but is no header; its checksum tells the truth.
                        const std::string text(2000, 'q');
                        std::vector<unsigned char> packed = gzipped(std::vector<unsigned char>(text.begin(), text.end()));
                        packed[packed.size() - 8] ^= 1;
                        write(d + "text.nii.gz", packed);
                    },
                    "@text.nii.gz: the compressed data are damaged (checksum mismatch)"},
        ReadRefusal{"PairDataTooShort", "@thin.hdr",
                    [](const std::string& d) {
                        NiftiFixture f = smallFixture(1);
                        f.pair = true;
                        f.truncateBy = 2;
                        write(d + "thin.hdr", f.bytes());
                        write(d + "thin.img", f.imageBytes());
                    },
                    "@thin.img ends before its data do (its header describes 96 bytes of values from byte 0; the file "
                    "has 94 bytes)"}),
    [](const ::testing::TestParamInfo<ReadRefusal>& info) { return std::string(info.param.name); });

TEST(NiftiReader, ReadsWhatFollowsTheHeaderOfACompressedFileInPieces) {
    // Larger than one step of compressed input, in several members: values across many reads.
    NiftiFixture f;
    const std::int64_t dims[8] = {4, 64, 64, 32, 5, 1, 1, 1};
    std::copy(dims, dims + 8, f.dim);
    std::vector<std::int16_t> values(64 * 64 * 32 * 5);
    std::uint32_t state = 12345;
    for (auto& v : values) v = static_cast<std::int16_t>((state = state * 1664525u + 1013904223u) >> 16);
    f.setValues(values);
    const std::string path = pathFor("pieces.nii.gz");
    write(path, gzipped(f.bytes(), 3));
    std::vector<std::int16_t> got;
    std::string error;
    ASSERT_TRUE(readAll(path, got, error)) << error;
    EXPECT_TRUE(got == values);
}

}  // namespace
