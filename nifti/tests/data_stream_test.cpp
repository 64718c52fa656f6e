// Data streams: stored bytes as they are, gzip members inflated one after another, damage found.
#include <gtest/gtest.h>

#include "nifti/data_stream.h"
#include "nifti/gzip_stream.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

// Writes generated bytes to files in the fixture folder, stored or gzipped, and checks what a data
// stream gives back from them. A stream is opened, read or skipped, in some tests finished so that
// the unread rest is checked too, and closed when its Opened goes out of scope. The last group
// compares inflating with several inflaters against inflating with one, on sound, damaged and
// extended files, and asks for the same bytes, success and error. The generators are
// deterministic, so a length and a seed are enough to rebuild the expected data.
std::string pathFor(const std::string& name) { return fixtureFolder() + name; }

// A linear congruential sequence modulo 2^32, of which only the top byte is kept because the low
// bits repeat after short periods. The same seed always gives the same bytes, and a longer run
// begins with the shorter one.
std::vector<unsigned char> noise(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
}

// A gzip member written by zlib without compression, `payload` bytes long.
std::vector<unsigned char> storedMember(std::size_t payload) { return gzipped(noise(payload, 99), 1, 0); }

// Closes the stream on every way out of a test, including an ASSERT that returns early.
struct Opened {
    DataStream* stream = nullptr;
    ~Opened() { closeDataStream(stream); }
};

// The second step runs only when the first succeeded, so `error` is that of the step that failed.
bool openStream(const std::string& path, Opened& opened, std::string& error, int inflaters = 0) {
    InputFile file;
    return openInputFile(path, file, error) && openDataStream(file, opened.stream, error, inflaters);
}

// Reads until a read gives fewer bytes than asked, which is how a stream tells its end. 3 MiB in
// pieces of 1000 end with a read of 728; in pieces of 1 MiB three full reads need a fourth that
// gives 0. After a failed read the bytes of the earlier reads are returned and those of the
// failing one are dropped.
std::vector<unsigned char> readRest(DataStream* stream, std::size_t piece, std::string& error, bool& ok) {
    std::vector<unsigned char> all;
    std::vector<unsigned char> chunk(piece);
    ok = true;
    for (;;) {
        std::size_t got = 0;
        if (!readDataStream(stream, chunk.data(), piece, got, error)) {
            ok = false;
            return all;
        }
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        if (got < piece) return all;
    }
}

// `file` turns the plain data into what is written to disk; `compressed` is what the stream must
// then say of itself.
struct StreamCase {
    const char* name;
    std::vector<unsigned char> (*file)(const std::vector<unsigned char>& data);
    bool compressed;
};

class ReadsEveryStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ReadsEveryStream, ToTheSameBytesInAnyPieces) {
    const StreamCase& c = GetParam();
    const std::vector<unsigned char> data = noise(3 << 20, 7);  // more than one step of input
    const std::string path = pathFor(std::string(c.name) + ".bin");
    writeFileBytes(path, c.file(data));
    // Pieces far smaller than a step of input, as large as one, and larger than all the data, each
    // on a newly opened stream.
    for (const std::size_t piece : {std::size_t(1000), std::size_t(1) << 20, std::size_t(5) << 20}) {
        Opened opened;
        std::string error;
        ASSERT_TRUE(openStream(path, opened, error)) << error;
        EXPECT_EQ(dataStreamIsCompressed(opened.stream), c.compressed);
        bool ok = false;
        const std::vector<unsigned char> got = readRest(opened.stream, piece, error, ok);
        ASSERT_TRUE(ok) << error;
        EXPECT_TRUE(got == data) << "pieces of " << piece;
        // The position counts bytes given out, not bytes of the file, so it is the same for stored
        // and compressed data.
        EXPECT_EQ(dataStreamPosition(opened.stream), data.size());
        EXPECT_TRUE(finishDataStream(opened.stream, error)) << error;
    }
}

// A case's name becomes both its file name and part of the test name, so names must differ and
// hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReadsEveryStream,
    ::testing::Values(
        StreamCase{"Stored", [](const std::vector<unsigned char>& d) { return d; }, false},
        StreamCase{"OneMember", [](const std::vector<unsigned char>& d) { return gzipped(d); }, true},
        StreamCase{"FiveMembers", [](const std::vector<unsigned char>& d) { return gzipped(d, 5); }, true},
        StreamCase{"TrailingZerosIgnored",
                   [](const std::vector<unsigned char>& d) {
                       std::vector<unsigned char> packed = gzipped(d);
                       // Zeros after the last member are padding: they must neither add bytes nor
                       // count as a damaged member.
                       packed.insert(packed.end(), 1000, 0);
                       return packed;
                   },
                   true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// With the first member one byte short of the step, the step's last byte is 0x1f, the first of the
// next member's signature, and 0x8b comes with the following read.
TEST(DataStream, FindsTheNextMemberWhenItsSignatureStraddlesTwoReads) {
    // The first member ends one byte before a step of input (1 MiB) does.
    std::size_t payload = (1u << 20) - 200;
    // Uncompressed, a member is its payload plus a little framing, so the search starts 200 bytes
    // short and adds one payload byte at a time. A further stored block brings a header of its own
    // and could jump over the target, hence the exact check after the loop.
    std::vector<unsigned char> first = storedMember(payload);
    while (first.size() < (1u << 20) - 1) first = storedMember(++payload);
    ASSERT_EQ(first.size(), (1u << 20) - 1);
    std::vector<unsigned char> file = first;
    const std::vector<unsigned char> tail = noise(5000, 3);
    const std::vector<unsigned char> second = gzipped(tail);
    file.insert(file.end(), second.begin(), second.end());
    const std::string path = pathFor("straddle.gz");
    writeFileBytes(path, file);
    Opened opened;
    std::string error;
    ASSERT_TRUE(openStream(path, opened, error)) << error;
    bool ok = false;
    const std::vector<unsigned char> got = readRest(opened.stream, 1 << 16, error, ok);
    ASSERT_TRUE(ok) << error;
    // The payload was not kept; the same seed and the final length give it again.
    std::vector<unsigned char> expected = noise(payload, 99);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_TRUE(got == expected);
}

TEST(DataStream, SkipsStoredAndCompressedBytes) {
    const std::vector<unsigned char> data = noise(2 << 20, 11);
    for (const bool packed : {false, true}) {
        const std::string path = pathFor(packed ? "skip.gz" : "skip.bin");
        writeFileBytes(path, packed ? gzipped(data) : data);
        Opened opened;
        std::string error;
        ASSERT_TRUE(openStream(path, opened, error)) << error;
        // `skipped` is the count of one call, not a running total: 100, then 1500000, which puts
        // the next read at byte 1500100.
        std::uint64_t skipped = 0;
        ASSERT_TRUE(skipDataStream(opened.stream, 100, skipped, error)) << error;  // inside the first read
        EXPECT_EQ(skipped, 100u);
        ASSERT_TRUE(skipDataStream(opened.stream, 1500000, skipped, error)) << error;  // beyond it
        EXPECT_EQ(skipped, 1500000u);
        unsigned char b[3];
        std::size_t got = 0;
        ASSERT_TRUE(readDataStream(opened.stream, b, 3, got, error)) << error;
        ASSERT_EQ(got, 3u);
        EXPECT_EQ(std::vector<unsigned char>(b, b + 3),
                  std::vector<unsigned char>(data.begin() + 1500100, data.begin() + 1500103));
        // Asking for more than is left succeeds and reports the shorter count: 2097152 - 1500103 =
        // 597049 of the 4194304 asked for.
        ASSERT_TRUE(skipDataStream(opened.stream, 1 << 22, skipped, error)) << error;  // past the end
        EXPECT_EQ(skipped, data.size() - 1500103);
    }
}

TEST(DataStream, FinishingFindsADamagedChecksumAfterThePartRead) {
    std::vector<unsigned char> packed = gzipped(noise(100000, 5));
    // A gzip member ends with four bytes of CRC-32 and four of length, so the sixth byte from the
    // end is in the checksum. The deflate data stay intact and every byte still inflates.
    packed[packed.size() - 6] ^= 0x40;
    const std::string path = pathFor("late_damage.gz");
    writeFileBytes(path, packed);
    Opened opened;
    std::string error;
    ASSERT_TRUE(openStream(path, opened, error)) << error;
    unsigned char b[512];
    std::size_t got = 0;
    ASSERT_TRUE(readDataStream(opened.stream, b, sizeof b, got, error)) << error;
    EXPECT_EQ(got, sizeof b);
    // Only 512 of 100000 bytes were read, so finishing has to get through the other 99488 before
    // the checksum can be compared.
    EXPECT_FALSE(finishDataStream(opened.stream, error));
    EXPECT_EQ(error, path + ": the compressed data are damaged (checksum mismatch)");
}

// int16-like values whose compressed blocks refer far back.
std::vector<unsigned char> field(std::size_t n) {
    std::vector<unsigned char> bytes = noise(n, 21);
    // Even bytes become noise of 0 to 3, odd bytes a ramp of 0 to 149 that starts again every 6000
    // bytes: byte 4001 is 2000 / 20 = 100, byte 6001 is 0 again.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i % 2 ? (i / 2) % 3000 / 20 : bytes[i] >> 6));
    return bytes;
}

// What a stream gives, read to its end in pieces and finished: the bytes, whether it succeeded and its error.
struct Outcome {
    std::vector<unsigned char> bytes;
    // Stays false when the stream does not even open.
    bool ok = false;
    std::string error;
};

// Reads at most `upTo` bytes and then finishes the stream, so damage behind the part read still
// shows in the outcome. A failed read returns at once, without finishing, and keeps the bytes of
// the reads before it.
Outcome readAndFinish(const std::string& path, int inflaters, std::size_t piece, std::size_t upTo) {
    Outcome o;
    Opened opened;
    if (!openStream(path, opened, o.error, inflaters)) return o;
    std::vector<unsigned char> chunk(piece);
    o.ok = true;
    while (o.bytes.size() < upTo) {
        std::size_t got = 0;
        // The last request is trimmed to end exactly at `upTo`: 2.5 MiB in pieces of 1 MiB are
        // asked for as 1, 1 and 0.5 MiB.
        const std::size_t want = upTo - o.bytes.size() < piece ? upTo - o.bytes.size() : piece;
        if (!readDataStream(opened.stream, chunk.data(), want, got, o.error)) {
            o.ok = false;
            return o;
        }
        o.bytes.insert(o.bytes.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        if (got < want) break;
    }
    if (!finishDataStream(opened.stream, o.error)) o.ok = false;
    return o;
}

// `make` changes the finished gzip file in place. Its offsets are taken from the file's size,
// since the two compressors give files of different lengths.
struct FileCase {
    const char* name;
    void (*make)(std::vector<unsigned char>& file);
    bool allRead;  // read to the end (else the first half only, then finished)
};

// Output sink for the gzip writer: appends, because the output may come in several calls, and
// returns true to let it go on.
bool keep(void* context, const unsigned char* bytes, std::size_t size) {
    auto& out = *static_cast<std::vector<unsigned char>*>(context);
    out.insert(out.end(), bytes, bytes + size);
    return true;
}

// A member deflated by ISA-L, as the maps are written.
std::vector<unsigned char> isalMember(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    std::string reason;
    const ByteRun run{data.data(), data.size()};
    // ADD_FAILURE rather than ASSERT, which can only be used in functions that return void.
    if (!writeGzipStream(&run, 1, &keep, &out, reason)) ADD_FAILURE() << reason;
    return out;
}

// In the trailer the seventh byte from the end belongs to the checksum and the second to the
// length; cutting three bytes leaves the length incomplete, while cutting 4000 takes the whole
// trailer and deflate data with it.
const FileCase kFiles[] = {
    {"sound", [](std::vector<unsigned char>&) {}, true},
    {"sound half read", [](std::vector<unsigned char>&) {}, false},
    {"a flipped bit", [](std::vector<unsigned char>& f) { f[f.size() / 2] ^= 4; }, true},
    {"a flipped bit early", [](std::vector<unsigned char>& f) { f[f.size() / 9] ^= 1; }, true},
    {"a cut tail", [](std::vector<unsigned char>& f) { f.resize(f.size() - 4000); }, true},
    {"a cut trailer", [](std::vector<unsigned char>& f) { f.resize(f.size() - 3); }, true},
    {"a wrong checksum", [](std::vector<unsigned char>& f) { f[f.size() - 7] ^= 0x20; }, true},
    {"a wrong checksum half read", [](std::vector<unsigned char>& f) { f[f.size() - 7] ^= 0x20; }, false},
    {"a wrong length", [](std::vector<unsigned char>& f) { f[f.size() - 2] ^= 1; }, true},
    {"a second member",
     [](std::vector<unsigned char>& f) {
         const std::vector<unsigned char> more = gzipped(noise(70000, 4));
         f.insert(f.end(), more.begin(), more.end());
     },
     true},
    {"zeros after it", [](std::vector<unsigned char>& f) { f.insert(f.end(), 100, 0); }, true},
};

class InflatesInParallelAsSerially : public ::testing::TestWithParam<FileCase> {};

// No message or byte count is written down here: the outcome with one inflater is the reference,
// for damaged files too. Equal bytes also mean that a failure shows at the same read.
TEST_P(InflatesInParallelAsSerially, TheSameBytesAndTheSameError) {
    const FileCase& c = GetParam();
    const std::vector<unsigned char> data = field(5u << 20);
    for (const int level : {1, 6}) {
        std::vector<unsigned char> file = level == 1 ? isalMember(data) : gzipped(data, 1, level);
        c.make(file);
        const std::string path = pathFor(std::string("parallel_") + std::to_string(level) + ".gz");
        writeFileBytes(path, file);
        // The largest size_t is never reached, so reading then stops at the first short read; the
        // half-read cases stop at 2.5 MiB.
        const std::size_t upTo = c.allRead ? std::size_t(-1) : data.size() / 2;
        const Outcome serial = readAndFinish(path, 1, std::size_t(1) << 20, upTo);
        for (const int inflaters : {2, 8, 15}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(inflaters) + " threads");
            const Outcome parallel = readAndFinish(path, inflaters, std::size_t(1) << 20, upTo);
            EXPECT_EQ(parallel.ok, serial.ok);
            EXPECT_EQ(parallel.error, serial.error);
            EXPECT_TRUE(parallel.bytes == serial.bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, InflatesInParallelAsSerially, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                             std::string name = info.param.name;
                             // Test names may not hold spaces.
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
