// Data streams: stored bytes as they are, gzip members inflated one after another, damage found.
#include <gtest/gtest.h>

#include "nifti/data_stream.h"
#include "nifti/tests/nifti_fixture.h"

namespace {

std::string pathFor(const std::string& name) { return fixtureFolder() + name; }

std::vector<unsigned char> noise(std::size_t n, std::uint32_t seed) {
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
}

// A gzip member written by zlib without compression, `payload` bytes long.
std::vector<unsigned char> storedMember(std::size_t payload) { return gzipped(noise(payload, 99), 1, 0); }

struct Opened {
    DataStream* stream = nullptr;
    ~Opened() { closeDataStream(stream); }
};

bool openStream(const std::string& path, Opened& opened, std::string& error) {
    InputFile file;
    return openInputFile(path, file, error) && openDataStream(file, opened.stream, error);
}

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
    for (const std::size_t piece : {std::size_t(1000), std::size_t(1) << 20, std::size_t(5) << 20}) {
        Opened opened;
        std::string error;
        ASSERT_TRUE(openStream(path, opened, error)) << error;
        EXPECT_EQ(dataStreamIsCompressed(opened.stream), c.compressed);
        bool ok = false;
        const std::vector<unsigned char> got = readRest(opened.stream, piece, error, ok);
        ASSERT_TRUE(ok) << error;
        EXPECT_TRUE(got == data) << "pieces of " << piece;
        EXPECT_EQ(dataStreamPosition(opened.stream), data.size());
        EXPECT_TRUE(finishDataStream(opened.stream, error)) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReadsEveryStream,
    ::testing::Values(
        StreamCase{"Stored", [](const std::vector<unsigned char>& d) { return d; }, false},
        StreamCase{"OneMember", [](const std::vector<unsigned char>& d) { return gzipped(d); }, true},
        StreamCase{"FiveMembers", [](const std::vector<unsigned char>& d) { return gzipped(d, 5); }, true},
        StreamCase{"TrailingZerosIgnored",
                   [](const std::vector<unsigned char>& d) {
                       std::vector<unsigned char> packed = gzipped(d);
                       packed.insert(packed.end(), 1000, 0);
                       return packed;
                   },
                   true}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(DataStream, FindsTheNextMemberWhenItsSignatureStraddlesTwoReads) {
    // The first member ends one byte before a step of input (1 MiB) does.
    std::size_t payload = (1u << 20) - 200;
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
        ASSERT_TRUE(skipDataStream(opened.stream, 1 << 22, skipped, error)) << error;  // past the end
        EXPECT_EQ(skipped, data.size() - 1500103);
    }
}

TEST(DataStream, FinishingFindsADamagedChecksumAfterThePartRead) {
    std::vector<unsigned char> packed = gzipped(noise(100000, 5));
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
    EXPECT_FALSE(finishDataStream(opened.stream, error));
    EXPECT_EQ(error, path + ": the compressed data are damaged (checksum mismatch)");
}

}  // namespace
